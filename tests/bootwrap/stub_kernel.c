/*
 * A stand-in kernel for the QEMU boots: reports on the serial port what it
 * found at entry (exception level, x0 to x3, PSTATE.DAIF, SCTLR and the
 * FP/SIMD trap register of its level, the SCTLR that the test firmware left, and the
 * words at the addresses of the probe list), then stops QEMU through
 * semihosting. Runs with translation off, so every access is aligned.
 */
#include <stdint.h>

#include "arch.h"

#define UART_DATA ((volatile uint32_t *)0x09000000)
#define PROBES ((const volatile uint64_t *)0x47F00000)	/* count, then addresses */
#define FIRMWARE_SCTLR ((const volatile uint64_t *)0x40178000)

static void put_text(const char *text)
{
	while (*text)
		*UART_DATA = (uint8_t)*text++;
}

static void put_hex(uint64_t value, int digits)
{
	for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
		*UART_DATA = (uint8_t)"0123456789abcdef"[(value >> shift) & 0xF];
}

static void put_field(const char *name, uint64_t value, int digits)
{
	put_text(name);
	put_hex(value, digits);
}

void stub_main(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3)
{
	uint64_t el, daif, sctlr, trap_control;

	__asm__ volatile("mrs %0, daif" : "=r"(daif));
	__asm__ volatile("mrs %0, CurrentEL" : "=r"(el));
	el = (el >> CURRENT_EL_SHIFT) & ((1 << CURRENT_EL_WIDTH) - 1);
	if (el == 3) {
		__asm__ volatile("mrs %0, sctlr_el3" : "=r"(sctlr));
		__asm__ volatile("mrs %0, cptr_el3" : "=r"(trap_control));
	} else if (el == 2) {
		__asm__ volatile("mrs %0, sctlr_el2" : "=r"(sctlr));
		__asm__ volatile("mrs %0, cptr_el2" : "=r"(trap_control));
	} else {
		__asm__ volatile("mrs %0, sctlr_el1" : "=r"(sctlr));
		__asm__ volatile("mrs %0, cpacr_el1" : "=r"(trap_control));
	}
	put_field("stub: el=", el, 1);
	put_field(" x0=", x0, 16);
	put_field(" x1=", x1, 16);
	put_field(" x2=", x2, 16);
	put_field(" x3=", x3, 16);
	put_field(" daif=", daif, 3);
	put_field(" sctlr=", sctlr, 16);
	put_field(el == 1 ? " cpacr=" : " cptr=", trap_control, 16);
	put_field(" firmware_sctlr=", *FIRMWARE_SCTLR, 16);
	put_text("\n");
	for (uint64_t i = 1; i <= PROBES[0]; i++) {
		put_field("stub: word ", PROBES[i], 16);
		put_field("=", *(volatile uint32_t *)(uintptr_t)PROBES[i], 8);
		put_text("\n");
	}
}
