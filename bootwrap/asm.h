/* Assembly helpers: each routine gets its own section, type and size. */
#pragma once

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

/*
 * Branches to \el1, \el2 or \el3 by the current exception level, falling
 * through at EL0. Clobbers \tmp.
 */
	.macro branch_by_el tmp, el1, el2, el3
	mrs	\tmp, CurrentEL
	ubfx	\tmp, \tmp, #CURRENT_EL_SHIFT, #CURRENT_EL_WIDTH
	cmp	\tmp, #1
	b.eq	\el1
	cmp	\tmp, #2
	b.eq	\el2
	cmp	\tmp, #3
	b.eq	\el3
	.endm
