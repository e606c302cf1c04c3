#include "arch.h"
#include "armada_llc.h"
#include "asm.h"

/* The operation of the set/way walk, in x0 or x1 of its routines. */
#define SETWAY_CLEAN_INVAL	0
#define SETWAY_INVAL		1

/*
 * enable_cache: turns address translation and both caches on for the
 * current exception level when the firmware left translation tables
 * (TTBR0 bits 31:0 not zero); otherwise changes nothing.
 * In: nothing. Clobbers x0-x2.
 */
func enable_cache
	dsb	sy			/* the firmware's accesses are done */
	current_el x1
	cbnz	x1, 1f
	isb				/* EL0: earlier register writes take effect, as at EL1-3 */
	ret
1:	mrs_el	x1, ttbr0, x2		/* x1 = TTBR0 */
	isb				/* earlier register writes take effect before ours */
	cbz	w1, 2f			/* no tables: stay as we are */
	mrs_el	x2, sctlr, x1		/* x2 = SCTLR */
	mov	x0, #SCTLR_CACHE_BITS
	orr	x2, x2, x0
	msr_el	sctlr, x2, x1
	isb				/* run with the new SCTLR from here */
2:	ret
endfunc enable_cache

/*
 * disable_cache: hands over with address translation and both caches off,
 * as the kernel must be entered, whatever the firmware left: when any of
 * M, C and I is on, invalidates the TLBs and turns all three off; when the
 * data cache was on, cleans and invalidates the data caches first (and the
 * Armada 7040's last-level cache when the device tree names that SoC).
 * With all three off it changes nothing.
 * In: x0 = the device tree, or 0 for none. Clobbers what a C call may
 * (x0-x18), keeps x19 and up.
 */
func disable_cache
	stp	x29, x30, [sp, #-32]!
	mov	x29, sp
	stp	x19, x20, [sp, #16]
	bl	is_70x0
	mov	w19, w0			/* w19 = Armada 7040 */
	current_el x1
	cbz	x1, 2f			/* EL0: nothing to switch */
	mrs_el	x20, sctlr, x1		/* x20 = SCTLR */
	dsb	sy			/* accesses made with it are done */
	isb				/* register state settled before the maintenance */
	mov	x0, #SCTLR_CACHE_BITS
	tst	x20, x0
	b.eq	2f			/* all three off: nothing to switch */
	tbz	x20, #SCTLR_C_SHIFT, 1f	/* data cache off: nothing to clean */
	bl	dcache_clean_inval_all
	cbz	w19, 1f
	bl	armada_llc_flush
1:	bl	tlb_inval_all		/* the kernel finds no entry of the firmware's tables */
	mov	x0, #SCTLR_CACHE_BITS
	bic	x20, x20, x0
	msr_el	sctlr, x20, x1
	isb				/* translation and caches are off from here */
2:	ldp	x19, x20, [sp, #16]
	ldp	x29, x30, [sp], #32
	ret
endfunc disable_cache

/* flush_dcache: cleans and invalidates every data cache level; the range in x0 and x1 is not used. Clobbers x0-x15. */
func flush_dcache
	b	dcache_clean_inval_all
endfunc flush_dcache

/* invalidate_icache: invalidates the instruction caches; the range in x0 and x1 is not used. Clobbers nothing. */
func invalidate_icache
	b	icache_inval_all
endfunc invalidate_icache

/* dcache_clean_inval_all: dcache_all_setway with SETWAY_CLEAN_INVAL. Clobbers x0-x15. */
func dcache_clean_inval_all
	mov	x0, #SETWAY_CLEAN_INVAL
	b	dcache_all_setway
endfunc dcache_clean_inval_all

/*
 * dcache_inval_all: dcache_all_setway with SETWAY_INVAL. Clobbers x0-x15.
 * Not called on the boot path: the invalidate-only entry of the set/way
 * walk, which cache_test runs.
 */
func dcache_inval_all
	mov	x0, #SETWAY_INVAL
	b	dcache_all_setway
endfunc dcache_inval_all

/*
 * dcache_all_setway: every data or unified cache level below the Level of
 * Coherency, by set and way. Writes no memory.
 * In: x0 = SETWAY_CLEAN_INVAL or SETWAY_INVAL.
 * Clobbers x0-x15.
 */
func dcache_all_setway
	mov	x15, x30		/* x15 = return address, no stack */
	mov	x14, x0			/* x14 = operation */
	dsb	sy			/* earlier writes reach the caches first */
	mrs	x10, clidr_el1		/* x10 = CLIDR */
	ubfx	x11, x10, #CLIDR_LOC_SHIFT, #CLIDR_LOC_WIDTH	/* x11 = LoC */
	cbz	x11, 3f
	mov	x12, #0			/* x12 = level */
1:	add	x13, x12, x12, lsl #1	/* x13 = 3 × level */
	lsr	x13, x10, x13		/* x13 = CLIDR from this level up */
	and	x13, x13, #CLIDR_CTYPE_MASK	/* x13 = cache type */
	cmp	x13, #CLIDR_CTYPE_DATA
	b.lt	2f			/* none or instruction only */
	mov	x0, x12
	mov	x1, x14
	bl	dcache_level_setway
2:	add	x12, x12, #1		/* x12 = next level */
	cmp	x12, x11
	b.lt	1b
	msr	csselr_el1, xzr
	dsb	sy			/* the maintenance is complete */
	isb				/* and the CSSELR write seen */
3:	ret	x15
endfunc dcache_all_setway

/*
 * dcache_level_setway: every line of one cache level by set and way.
 * Writes no memory.
 * In: x0 = level (from 0), x1 = SETWAY_CLEAN_INVAL or SETWAY_INVAL.
 * Clobbers x2-x9.
 */
func dcache_level_setway
	lsl	x2, x0, #CSSELR_LEVEL_SHIFT	/* x2 = level field */
	msr	csselr_el1, x2
	isb				/* CCSIDR now shows that level */
	mrs	x3, ccsidr_el1		/* x3 = CCSIDR */
	ubfx	x4, x3, #CCSIDR_LINE_SIZE_SHIFT, #CCSIDR_LINE_SIZE_WIDTH
	add	x4, x4, #CCSIDR_LINE_SIZE_BIAS	/* x4 = line shift */
	ubfx	x5, x3, #CCSIDR_WAYS_SHIFT, #CCSIDR_WAYS_WIDTH	/* x5 = highest way */
	clz	w6, w5			/* w6 = way shift */
	ubfx	x7, x3, #CCSIDR_SETS_SHIFT, #CCSIDR_SETS_WIDTH	/* x7 = set */
1:	mov	x8, x5			/* x8 = way */
2:	lsl	w9, w8, w6		/* w9 = way field */
	orr	w9, w9, w2		/* w9 |= level field */
	lsl	w3, w7, w4		/* w3 = set field */
	orr	w9, w9, w3		/* w9 = set/way operand */
	cbnz	x1, 3f			/* SETWAY_INVAL */
	dc	cisw, x9
	b	4f
3:	dc	isw, x9
4:	subs	x8, x8, #1		/* x8 = next way down */
	b.ge	2b
	subs	x7, x7, #1		/* x7 = next set down */
	b.ge	1b
	ret
endfunc dcache_level_setway

/* icache_inval_all: the instruction caches of the inner shareable domain. Clobbers nothing. */
func icache_inval_all
	ic	ialluis
	dsb	ish			/* the invalidation is complete */
	isb				/* fetch again after it */
	ret
endfunc icache_inval_all

/* tlb_inval_all: every TLB entry of the current exception level. Clobbers x0. */
func tlb_inval_all
	branch_by_el x0, 1f, 2f, 3f
	b	4f
1:	tlbi	vmalle1
	b	4f
2:	tlbi	alle2
	b	4f
3:	tlbi	alle3
4:	dsb	sy			/* the invalidation is complete */
	isb				/* and later fetches see it */
	ret
endfunc tlb_inval_all

/*
 * armada_llc_flush: flushes the Armada 7040's last-level cache through its
 * registers and waits, without limit, until the SoC reports it done.
 * Clobbers x0-x1.
 */
func armada_llc_flush
	mov32	x0, ARMADA_LLC_WAY_MASK
	mov	w1, #ARMADA_LLC_ALL_WAYS
	str	w1, [x0]
	mov32	x0, ARMADA_LLC_CONTROL
	str	wzr, [x0]
	mov32	x0, ARMADA_LLC_SYNC
1:	ldr	w1, [x0]
	tbnz	w1, #ARMADA_LLC_SYNC_BUSY_SHIFT, 1b
	ret
endfunc armada_llc_flush
