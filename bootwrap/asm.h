/* Assembly helpers: each routine gets its own section, type and size. */
#pragma once

#include "arch.h"

	.macro func name
	.section .text.\name, "ax", %progbits
	.global \name
	.type \name, %function
	.balign 4
\name:
	.endm

	.macro endfunc name
	.size \name, . - \name
	.endm

/* Loads a 32-bit constant without a literal pool. */
	.macro mov32 reg, value
	mov	\reg, #((\value) & 0xffff)
	movk	\reg, #((\value) >> 16), lsl #16
	.endm

/* \reg = the current exception level, 0 to 3. */
	.macro current_el reg
	mrs	\reg, CurrentEL
	ubfx	\reg, \reg, #CURRENT_EL_SHIFT, #CURRENT_EL_WIDTH
	.endm

/*
 * Branches to \el1, \el2 or \el3 by the current exception level, falling
 * through at EL0. Clobbers \tmp.
 */
	.macro branch_by_el tmp, el1, el2, el3
	current_el \tmp
	cmp	\tmp, #1
	b.eq	\el1
	cmp	\tmp, #2
	b.eq	\el2
	cmp	\tmp, #3
	b.eq	\el3
	.endm

/*
 * \reg = the system register \name_ELn of the current exception level n
 * (1 to 3); at EL0 \reg stays as it was. Clobbers \tmp.
 */
	.macro mrs_el reg, name, tmp
	branch_by_el \tmp, .Lmrs_el1_\@, .Lmrs_el2_\@, .Lmrs_el3_\@
	b	.Lmrs_done_\@
.Lmrs_el1_\@:
	mrs	\reg, \name\()_el1
	b	.Lmrs_done_\@
.Lmrs_el2_\@:
	mrs	\reg, \name\()_el2
	b	.Lmrs_done_\@
.Lmrs_el3_\@:
	mrs	\reg, \name\()_el3
.Lmrs_done_\@:
	.endm

/*
 * The system register \name_ELn of the current exception level n (1 to 3)
 * = \reg; at EL0 nothing is written. Clobbers \tmp.
 */
	.macro msr_el name, reg, tmp
	branch_by_el \tmp, .Lmsr_el1_\@, .Lmsr_el2_\@, .Lmsr_el3_\@
	b	.Lmsr_done_\@
.Lmsr_el1_\@:
	msr	\name\()_el1, \reg
	b	.Lmsr_done_\@
.Lmsr_el2_\@:
	msr	\name\()_el2, \reg
	b	.Lmsr_done_\@
.Lmsr_el3_\@:
	msr	\name\()_el3, \reg
.Lmsr_done_\@:
	.endm
