/*
 * For the cache routine test: bootwrap/cache.S is assembled once more with
 * this header included first. Its macros take the place of the system
 * instructions that the routines use, so that the shipped code runs under
 * QEMU against system registers that the test sets (emulated_<register>,
 * words in cache_test.c) and leaves a log of every register access,
 * maintenance operation and barrier, in program order (recorded_events).
 *
 * A register that the test does not emulate has no emulated_<register> word,
 * and the link fails; an operation that is not routed here fails assembly.
 */
#pragma once

/* Event kinds; a register access names the emulated word as its target. */
#define EVENT_READ		1
#define EVENT_WRITE		2
#define EVENT_DC_CISW		3
#define EVENT_DC_ISW		4
#define EVENT_IC_IALLUIS	5
#define EVENT_TLBI_VMALLE1	6
#define EVENT_TLBI_ALLE2	7
#define EVENT_TLBI_ALLE3	8
#define EVENT_DSB_SY		9
#define EVENT_DSB_ISH		10
#define EVENT_ISB		11

/* CCSIDR_EL1 of each CSSELR_EL1 value: level << 1, bit 0 for the instruction cache. */
#define EMULATED_CCSIDR_COUNT	16

/*
 * The recorder keeps x16 and x17 this many bytes below the stack pointer,
 * without moving it, clear of the words next to it: a test that puts guard
 * words around the stack pointer sees every store of the routine itself.
 * The farthest that STP reaches below the stack pointer.
 */
#define RECORDER_SCRATCH	512

#ifdef __ASSEMBLER__

/*
 * Appends {kind, target, value} to the log. Keeps x16 and x17, which cache.S
 * leaves alone, in the scratch below the stack pointer, and every other
 * register and the flags as they are.
 */
	.macro record kind, target, value
	stp	x16, x17, [sp, #-RECORDER_SCRATCH]
	adrp	x16, recorder_next
	ldr	x17, [x16, :lo12:recorder_next]
	str	\value, [x17, #16]
	.ifc \target, none
	str	xzr, [x17, #8]
	.else
	adrp	x16, \target
	add	x16, x16, :lo12:\target
	str	x16, [x17, #8]
	.endif
	mov	x16, #\kind
	str	x16, [x17]
	add	x17, x17, #24
	adrp	x16, recorder_next
	str	x17, [x16, :lo12:recorder_next]
	ldp	x16, x17, [sp, #-RECORDER_SCRATCH]
	.endm

/* CurrentEL only steers the routines: its reads are not logged. */
	.macro mrs reg, sysreg
	.ifc \sysreg, ccsidr_el1
	stp	x16, x17, [sp, #-RECORDER_SCRATCH]
	adrp	x16, emulated_csselr_el1
	ldr	x17, [x16, :lo12:emulated_csselr_el1]
	and	x17, x17, #(EMULATED_CCSIDR_COUNT - 1)
	adrp	x16, emulated_ccsidr_el1
	add	x16, x16, :lo12:emulated_ccsidr_el1
	ldr	\reg, [x16, x17, lsl #3]
	ldp	x16, x17, [sp, #-RECORDER_SCRATCH]
	.else
	adrp	\reg, emulated_\sysreg
	ldr	\reg, [\reg, :lo12:emulated_\sysreg]
	.endif
	.ifnc \sysreg, CurrentEL
	record EVENT_READ, emulated_\sysreg, \reg
	.endif
	.endm

	.macro msr sysreg, reg
	record EVENT_WRITE, emulated_\sysreg, \reg
	stp	x16, x17, [sp, #-RECORDER_SCRATCH]
	adrp	x16, emulated_\sysreg
	str	\reg, [x16, :lo12:emulated_\sysreg]
	ldp	x16, x17, [sp, #-RECORDER_SCRATCH]
	.endm

	.macro dc op, reg
	.ifc \op, cisw
	record EVENT_DC_CISW, none, \reg
	.else
	.ifc \op, isw
	record EVENT_DC_ISW, none, \reg
	.else
	.error "cache_recorder.h: dc \op is not routed"
	.endif
	.endif
	.endm

	.macro ic op
	.ifc \op, ialluis
	record EVENT_IC_IALLUIS, none, xzr
	.else
	.error "cache_recorder.h: ic \op is not routed"
	.endif
	.endm

	.macro tlbi op
	.ifc \op, vmalle1
	record EVENT_TLBI_VMALLE1, none, xzr
	.else
	.ifc \op, alle2
	record EVENT_TLBI_ALLE2, none, xzr
	.else
	.ifc \op, alle3
	record EVENT_TLBI_ALLE3, none, xzr
	.else
	.error "cache_recorder.h: tlbi \op is not routed"
	.endif
	.endif
	.endif
	.endm

	.macro dsb option
	.ifc \option, sy
	record EVENT_DSB_SY, none, xzr
	.else
	.ifc \option, ish
	record EVENT_DSB_ISH, none, xzr
	.else
	.error "cache_recorder.h: dsb \option is not routed"
	.endif
	.endif
	.endm

	.macro isb
	record EVENT_ISB, none, xzr
	.endm

#endif
