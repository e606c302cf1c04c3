/*
 * For the cache routine test: bootwrap/cache.S is assembled once more with
 * this header included first. Its macros take the place of the system
 * instructions that the routines use, so that the shipped code runs under
 * QEMU against system registers that the test sets (emulated_<register>,
 * words in cache_test.c) and leaves a log of every register access,
 * maintenance operation and barrier, in program order (recorded_events).
 * The loads and stores of device registers (the Armada 7040's last-level
 * cache) are logged too: stores go nowhere, loads give the words that the
 * test queued; other loads and stores reach memory.
 *
 * A register that the test does not emulate has no emulated_<register> word,
 * and the link fails; an operation that is not routed here fails assembly.
 * Only cache.S is assembled with it: its own code uses LDUR and STUR, so
 * that LDR and STR stay free for the device accesses.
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
#define EVENT_LOAD		12	/* the target is the device address */
#define EVENT_STORE		13

/* A log entry {kind, target, value}, three 64-bit words. */
#define EVENT_KIND		0
#define EVENT_TARGET		8
#define EVENT_VALUE		16
#define EVENT_SIZE		24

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
 * The start and the end of a log entry: x17 = the entry, whose value is
 * \value (a w register fills the low half, the rest 0), and the recorder's
 * next entry after it; then the kind, and x16 and x17 as they were. Between
 * the two the target is stored.
 */
	.macro record_begin value
	stp	x16, x17, [sp, #-RECORDER_SCRATCH]
	adrp	x16, recorder_next
	add	x16, x16, :lo12:recorder_next
	ldur	x17, [x16]
	add	x17, x17, #EVENT_SIZE
	stur	x17, [x16]
	sub	x17, x17, #EVENT_SIZE
	stur	xzr, [x17, #EVENT_VALUE]
	stur	\value, [x17, #EVENT_VALUE]
	.endm

	.macro record_end kind
	mov	x16, #\kind
	stur	x16, [x17, #EVENT_KIND]
	ldp	x16, x17, [sp, #-RECORDER_SCRATCH]
	.endm

/*
 * Appends {kind, target, value} to the log, the target a symbol or none.
 * Keeps x16 and x17, which cache.S leaves alone, in the scratch below the
 * stack pointer, and every other register and the flags as they are.
 */
	.macro record kind, target, value
	record_begin \value
	.ifc \target, none
	stur	xzr, [x17, #EVENT_TARGET]
	.else
	adrp	x16, \target
	add	x16, x16, :lo12:\target
	stur	x16, [x17, #EVENT_TARGET]
	.endif
	record_end \kind
	.endm

/* The same with the address in a register as the target. */
	.macro record_access kind, address, value
	record_begin \value
	stur	\address, [x17, #EVENT_TARGET]
	record_end \kind
	.endm

/* CurrentEL only steers the routines: its reads are not logged. */
	.macro mrs reg, sysreg
	.ifc \sysreg, ccsidr_el1
	stp	x16, x17, [sp, #-RECORDER_SCRATCH]
	adrp	x16, emulated_csselr_el1
	add	x16, x16, :lo12:emulated_csselr_el1
	ldur	x17, [x16]
	and	x17, x17, #(EMULATED_CCSIDR_COUNT - 1)
	adrp	x16, emulated_ccsidr_el1
	add	x16, x16, :lo12:emulated_ccsidr_el1
	add	x16, x16, x17, lsl #3
	ldur	\reg, [x16]
	ldp	x16, x17, [sp, #-RECORDER_SCRATCH]
	.else
	adrp	\reg, emulated_\sysreg
	add	\reg, \reg, :lo12:emulated_\sysreg
	ldur	\reg, [\reg]
	.endif
	.ifnc \sysreg, CurrentEL
	record EVENT_READ, emulated_\sysreg, \reg
	.endif
	.endm

	.macro msr sysreg, reg
	record EVENT_WRITE, emulated_\sysreg, \reg
	stp	x16, x17, [sp, #-RECORDER_SCRATCH]
	adrp	x16, emulated_\sysreg
	add	x16, x16, :lo12:emulated_\sysreg
	stur	\reg, [x16]
	ldp	x16, x17, [sp, #-RECORDER_SCRATCH]
	.endm

/*
 * LDR and STR through [x0] reach a device register (cache.S uses that form
 * for nothing else): a load gives the next queued word of emulated_loads, a
 * store goes nowhere, and both are logged. Any other address is memory,
 * reached as written, through LDUR and STUR (so only with an unscaled
 * offset): a stray store of a routine shows in the memory it hits.
 */
	.macro ldr reg, address:vararg
	.ifc \address, [x0]
	stp	x16, x17, [sp, #-RECORDER_SCRATCH]
	adrp	x16, emulated_load_next
	add	x16, x16, :lo12:emulated_load_next
	ldur	x17, [x16]
	ldur	\reg, [x17]
	add	x17, x17, #4
	stur	x17, [x16]
	ldp	x16, x17, [sp, #-RECORDER_SCRATCH]
	record_access EVENT_LOAD, x0, \reg
	.else
	ldur	\reg, \address
	.endif
	.endm

	.macro str value, address:vararg
	.ifc \address, [x0]
	record_access EVENT_STORE, x0, \value
	.else
	stur	\value, \address
	.endif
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
