#include "arch.h"
#include "asm.h"

/*
 * boot_entry: the first instruction of the image. Every interrupt is masked
 * (the kernel must be entered so, and the program has no vectors of its
 * own); the stack grows down from the address the image runs at; FP/SIMD is
 * left untrapped at EL1; then start(x0) runs, and when it returns the
 * processor stays in boot_halt.
 * In: x0 = the boot argument (device tree or boot tag list), passed on.
 */
func boot_entry
	bl	1f
1:	msr	daifset, #DAIF_ALL	/* debug, SError, IRQ and FIQ masked */
	sub	x1, x30, #4		/* x1 = the address this image runs at */
	mov	sp, x1
	current_el x1
	cmp	x1, #1
	b.ne	2f
	mrs	x1, cpacr_el1
	orr	x1, x1, #(CPACR_FPEN_MASK << CPACR_FPEN_SHIFT)
	msr	cpacr_el1, x1
	isb				/* the new trap setting is in force */
2:	bl	start
	.global boot_halt
boot_halt:
	b	boot_halt
endfunc boot_entry

/*
 * enter_kernel: the hand-over, a plain branch as the arm64 Linux boot
 * protocol asks. In: x0 = the boot argument, x1 = the kernel entry.
 * Does not return; x1 to x3 are zero at the kernel's first instruction.
 */
func enter_kernel
	mov	x4, x1
	mov	x1, xzr
	mov	x2, xzr
	mov	x3, xzr
	br	x4
endfunc enter_kernel
