/*
 * The cache routines of bootwrap/cache.S, run under QEMU with their system
 * instructions routed to the recorder (cache_recorder.h): every test sets
 * the emulated registers, calls a routine, and compares the recorded events,
 * in order, with the events that the routine must give. A bare-metal program
 * that reports through semihosting; QEMU's -append names the test to run.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "cache_recorder.h"

/* The routines under test. */
void enable_cache(void);
void disable_cache(void *tree);
void flush_dcache(void *start, void *end);
void invalidate_icache(void *start, void *end);
void dcache_inval_all(void);
void tlb_inval_all(void);

/* The emulated registers; cache_recorder.h reaches them by these names. */
uint64_t emulated_CurrentEL;
uint64_t emulated_sctlr_el1, emulated_sctlr_el2, emulated_sctlr_el3;
uint64_t emulated_ttbr0_el1, emulated_ttbr0_el2, emulated_ttbr0_el3;
uint64_t emulated_clidr_el1, emulated_csselr_el1;
uint64_t emulated_ccsidr_el1[EMULATED_CCSIDR_COUNT];

/* The words that device register loads give, in order; the recorder moves emulated_load_next on. */
static uint32_t emulated_loads[8];
const uint32_t *emulated_load_next;

struct event {
	uint64_t kind;
	const void *target;
	uint64_t value;
};

_Static_assert(offsetof(struct event, kind) == EVENT_KIND && offsetof(struct event, target) == EVENT_TARGET &&
		       offsetof(struct event, value) == EVENT_VALUE && sizeof(struct event) == EVENT_SIZE,
	       "the recorder's log entry");

/* The Armada 7040's last-level cache registers, and the status bit that says it still flushes. */
#define LLC_WAY_MASK ((const void *)0xF00087FC)
#define LLC_CONTROL ((const void *)0xF0008700)
#define LLC_SYNC ((const void *)0xF0008730)
#define LLC_SYNC_BUSY 1

#define LOG_CAPACITY 40000
static struct event recorded_events[LOG_CAPACITY];
struct event *recorder_next;
static struct event expected[LOG_CAPACITY];
static size_t expected_count;
static int failures;
static const char *test_name;

/* disable_cache asks whether the device is an Armada 7040: it is for this tree alone. */
#define ARMADA_7040_TREE ((void *)0x40300000)
#define OTHER_TREE ((void *)0x40200000)
static void *is_70x0_tree;

bool is_70x0(void *tree)
{
	is_70x0_tree = tree;
	return tree == ARMADA_7040_TREE;
}

/* Semihosting: SYS_WRITE0 prints a text, SYS_GET_CMDLINE gives QEMU's -append. */
static uint64_t semihosting(uint64_t operation, const void *block)
{
	register uint64_t x0 __asm__("x0") = operation;
	register const void *x1 __asm__("x1") = block;

	__asm__ volatile("hlt #0xf000" : "+r"(x0) : "r"(x1) : "memory");
	return x0;
}

static char line[256];
static size_t line_length;

static void put_text(const char *text)
{
	while (*text && line_length < sizeof(line) - 2)
		line[line_length++] = *text++;
}

static void put_hex(uint64_t value)
{
	int shift = 60;

	put_text("0x");
	while (shift > 0 && (value >> shift) == 0)
		shift -= 4;
	for (; shift >= 0; shift -= 4) {
		char digit[2] = { "0123456789abcdef"[(value >> shift) & 0xF], 0 };

		put_text(digit);
	}
}

static void end_line(void)
{
	line[line_length++] = '\n';
	line[line_length] = 0;
	semihosting(0x04, line);
	line_length = 0;
}

static void fail(const char *what, uint64_t got, uint64_t wanted)
{
	failures++;
	put_text(test_name);
	put_text(": ");
	put_text(what);
	put_text(": ");
	put_hex(got);
	put_text(", expected ");
	put_hex(wanted);
	end_line();
}

static const char *kind_name(uint64_t kind)
{
	static const char *const names[] = {
		"none", "read", "write", "dc cisw", "dc isw", "ic ialluis", "tlbi vmalle1",
		"tlbi alle2", "tlbi alle3", "dsb sy", "dsb ish", "isb", "ldr", "str",
	};

	return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "?";
}

static const char *target_name(const void *target)
{
	static const struct {
		const void *address;
		const char *name;
	} names[] = {
		{ &emulated_sctlr_el1, "sctlr_el1" }, { &emulated_sctlr_el2, "sctlr_el2" },
		{ &emulated_sctlr_el3, "sctlr_el3" }, { &emulated_ttbr0_el1, "ttbr0_el1" },
		{ &emulated_ttbr0_el2, "ttbr0_el2" }, { &emulated_ttbr0_el3, "ttbr0_el3" },
		{ &emulated_clidr_el1, "clidr_el1" }, { &emulated_csselr_el1, "csselr_el1" },
		{ emulated_ccsidr_el1, "ccsidr_el1" }, { LLC_WAY_MASK, "llc_way_mask" },
		{ LLC_CONTROL, "llc_control" }, { LLC_SYNC, "llc_sync" },
	};

	for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
		if (names[i].address == target)
			return names[i].name;
	}
	return "";
}

static void put_event(const struct event *event)
{
	put_text(kind_name(event->kind));
	put_text(" ");
	put_text(target_name(event->target));
	put_text(" ");
	put_hex(event->value);
}

static void start_recording(void)
{
	recorder_next = recorded_events;
	expected_count = 0;
}

static void expect_event(uint64_t kind, const void *target, uint64_t value)
{
	if (expected_count < LOG_CAPACITY)
		expected[expected_count++] = (struct event){ kind, target, value };
}

/* Counts a failure and begins its line: the test, the routine, what it ran on. */
static void start_failure(const char *routine, const char *what)
{
	failures++;
	put_text(test_name);
	put_text(": ");
	put_text(routine);
	put_text(", ");
	put_text(what);
	put_text(": ");
}

/* Compares the recorded events with the expected ones; reports the first difference. */
static void check_events(const char *routine, const char *what)
{
	size_t recorded = (size_t)(recorder_next - recorded_events);

	for (size_t i = 0; i < recorded || i < expected_count; i++) {
		const struct event *got = i < recorded ? &recorded_events[i] : NULL;
		const struct event *wanted = i < expected_count ? &expected[i] : NULL;

		if (got && wanted && got->kind == wanted->kind && got->target == wanted->target &&
		    got->value == wanted->value)
			continue;
		start_failure(routine, what);
		put_text("event ");
		put_hex(i);
		put_text(" of ");
		put_hex(recorded);
		put_text(" is ");
		if (got)
			put_event(got);
		else
			put_text("missing");
		put_text(", expected ");
		if (wanted)
			put_event(wanted);
		else
			put_text("none");
		end_line();
		return;
	}
}

/* Cache geometries as CLIDR_EL1 and CCSIDR_EL1 describe them. */
enum cache_type { NO_CACHE, INSTRUCTION_ONLY, DATA_ONLY, SEPARATE, UNIFIED };

struct cache_level {
	enum cache_type type;
	uint32_t line_log2; /* log2 of the line length in bytes */
	uint32_t ways, sets;
};

#define MAX_LEVELS 7

struct geometry {
	const char *name;
	uint32_t loc;
	uint64_t clidr_other;  /* CLIDR fields the routine must pass over (LoUU, LoUIS, ICB) */
	uint64_t ccsidr_other; /* CCSIDR bits above the sets field (write policy on older cores) */
	struct cache_level level[MAX_LEVELS];
};

#define CLIDR_LOUIS(n) ((uint64_t)(n) << 21)
#define CLIDR_LOUU(n) ((uint64_t)(n) << 27)
#define CLIDR_ICB(n) ((uint64_t)(n) << 30)

static uint64_t ccsidr(const struct cache_level *level, uint64_t other)
{
	return other | (uint64_t)(level->sets - 1) << 13 | (uint64_t)(level->ways - 1) << 3 |
	       (level->line_log2 - 4);
}

/* An instruction cache that the data maintenance must never select. */
static const struct cache_level decoy_instruction_cache = { INSTRUCTION_ONLY, 6, 2, 3 };

static void emulate_geometry(const struct geometry *geometry)
{
	emulated_clidr_el1 = geometry->clidr_other | (uint64_t)geometry->loc << 24;
	for (uint32_t n = 0; n < MAX_LEVELS; n++) {
		const struct cache_level *level = &geometry->level[n];

		emulated_clidr_el1 |= (uint64_t)level->type << (3 * n);
		emulated_ccsidr_el1[n << 1] = level->sets ? ccsidr(level, geometry->ccsidr_other) : 0;
		emulated_ccsidr_el1[n << 1 | 1] = ccsidr(&decoy_instruction_cache, 0);
	}
	emulated_csselr_el1 = 0xFF;
}

static uint32_t log2_rounded_up(uint32_t count)
{
	uint32_t bits = 0;

	while ((1u << bits) < count)
		bits++;
	return bits;
}

/*
 * The events of the set/way walk: every data or unified level below the
 * LoC, each selected and read, then each line by set and way, sets and ways
 * from the highest down; the way number sits in the top bits of the operand.
 */
static size_t expect_set_way(const struct geometry *geometry, uint64_t operation)
{
	size_t lines = 0;

	expect_event(EVENT_DSB_SY, NULL, 0);
	expect_event(EVENT_READ, &emulated_clidr_el1, emulated_clidr_el1);
	if (geometry->loc == 0)
		return 0;
	for (uint32_t n = 0; n < geometry->loc; n++) {
		const struct cache_level *level = &geometry->level[n];

		if (level->type < DATA_ONLY)
			continue;
		uint32_t way_bits = log2_rounded_up(level->ways);

		expect_event(EVENT_WRITE, &emulated_csselr_el1, n << 1);
		expect_event(EVENT_ISB, NULL, 0);
		expect_event(EVENT_READ, emulated_ccsidr_el1, emulated_ccsidr_el1[n << 1]);
		for (uint32_t set = level->sets; set-- > 0;) {
			for (uint32_t way = level->ways; way-- > 0;) {
				uint32_t operand = n << 1 | set << level->line_log2;

				if (way_bits)
					operand |= way << (32 - way_bits);
				expect_event(operation, NULL, operand);
				lines++;
			}
		}
	}
	expect_event(EVENT_WRITE, &emulated_csselr_el1, 0);
	expect_event(EVENT_DSB_SY, NULL, 0);
	expect_event(EVENT_ISB, NULL, 0);
	return lines;
}

static const struct geometry geometries[] = {
	{ "Cortex-A53: split L1, unified L2", 2, CLIDR_LOUU(1) | CLIDR_LOUIS(1), 0xF0000000,
	  { { SEPARATE, 6, 4, 128 }, { UNIFIED, 6, 16, 512 } } },
	{ "instruction cache only at L1", 2, 0, 0,
	  { { INSTRUCTION_ONLY, 6, 2, 256 }, { UNIFIED, 6, 8, 64 } } },
	{ "no cache at L1", 2, 0, 0, { { NO_CACHE }, { DATA_ONLY, 5, 2, 4 } } },
	{ "LoC 0", 0, CLIDR_LOUU(1), 0, { { SEPARATE, 6, 4, 128 }, { UNIFIED, 6, 16, 512 } } },
	{ "LoC 1 below a unified L2 and L3", 1, CLIDR_LOUU(7) | CLIDR_LOUIS(7) | CLIDR_ICB(7), 0,
	  { { DATA_ONLY, 6, 2, 2 }, { UNIFIED, 6, 16, 512 }, { UNIFIED, 7, 16, 1024 } } },
	{ "direct mapped, 16-byte lines, three ways", 2, 0, 0,
	  { { DATA_ONLY, 4, 1, 8 }, { UNIFIED, 4, 3, 5 } } },
	{ "1024 ways", 1, 0, 0, { { UNIFIED, 6, 1024, 2 } } },
	{ "32768 sets of 2048-byte lines", 1, 0, 0xF0000000, { { UNIFIED, 11, 1, 32768 } } },
	{ "seven levels", 7, 0, 0,
	  { { SEPARATE, 6, 2, 2 }, { UNIFIED, 6, 2, 2 }, { INSTRUCTION_ONLY, 6, 2, 2 }, { UNIFIED, 6, 4, 2 },
	    { NO_CACHE }, { DATA_ONLY, 7, 2, 2 }, { UNIFIED, 8, 5, 3 } } },
};

/*
 * The set/way walk writes no memory (dcache_inval_all would discard a dirty
 * line that it wrote): it runs on a stack of guard words, with the stack
 * pointer in the middle, and afterwards every word but the recorder's
 * scratch still holds its guard.
 */
#define GUARD_WORDS 256
#define GUARD 0x5AFEC0DE5AFEC0DEull
static uint64_t guarded_stack[GUARD_WORDS] __attribute__((aligned(16)));
static uint64_t *const guarded_stack_pointer = &guarded_stack[GUARD_WORDS / 2];

void call_on_stack(void *stack_pointer, void (*routine)(void), uint64_t x0, uint64_t x1);

static void run_on_guarded_stack(void (*routine)(void), uint64_t x0, uint64_t x1)
{
	for (size_t i = 0; i < GUARD_WORDS; i++)
		guarded_stack[i] = GUARD;
	call_on_stack(guarded_stack_pointer, routine, x0, x1);
}

static void check_guards(const char *routine, const char *what)
{
	const uint64_t *scratch = guarded_stack_pointer - RECORDER_SCRATCH / sizeof(uint64_t);

	for (size_t i = 0; i < GUARD_WORDS; i++) {
		const uint64_t *word = &guarded_stack[i];

		if (word == scratch || word == scratch + 1 || *word == GUARD)
			continue;
		start_failure(routine, what);
		put_text("wrote ");
		put_hex(*word);
		put_text(" at the stack pointer ");
		put_text(word < guarded_stack_pointer ? "less " : "plus ");
		put_hex((uint64_t)(word < guarded_stack_pointer ? guarded_stack_pointer - word : word - guarded_stack_pointer) *
			sizeof(uint64_t));
		end_line();
		return;
	}
}

static void set_way_walk_covers_every_geometry(void)
{
	static const struct {
		const char *routine;
		void (*run)(void);
		uint64_t operation;
	} routines[] = {
		{ "flush_dcache", (void (*)(void))flush_dcache, EVENT_DC_CISW },
		{ "dcache_inval_all", dcache_inval_all, EVENT_DC_ISW },
	};

	for (size_t g = 0; g < sizeof(geometries) / sizeof(geometries[0]); g++) {
		for (size_t r = 0; r < sizeof(routines) / sizeof(routines[0]); r++) {
			emulate_geometry(&geometries[g]);
			start_recording();
			expect_set_way(&geometries[g], routines[r].operation);
			/* the recorder has no bound of its own: a geometry must fit the log */
			if (expected_count == LOG_CAPACITY) {
				fail("a geometry with more events than the log holds", expected_count, LOG_CAPACITY - 1);
				continue;
			}
			/* flush_dcache gets a range, which it does not use */
			run_on_guarded_stack(routines[r].run, 0x48080000, 0x49000000);
			check_events(routines[r].routine, geometries[g].name);
			check_guards(routines[r].routine, geometries[g].name);
		}
	}
}

static void invalidate_icache_invalidates_the_whole_cache(void)
{
	start_recording();
	expect_event(EVENT_IC_IALLUIS, NULL, 0);
	expect_event(EVENT_DSB_ISH, NULL, 0);
	expect_event(EVENT_ISB, NULL, 0);
	invalidate_icache((void *)0x48080000, (void *)0x49000000);
	check_events("invalidate_icache", "whole cache");
}

static const uint64_t tlbi_of_level[] = { 0, EVENT_TLBI_VMALLE1, EVENT_TLBI_ALLE2, EVENT_TLBI_ALLE3 };

static void tlb_inval_all_invalidates_the_current_level(void)
{
	for (uint64_t el = 1; el <= 3; el++) {
		emulated_CurrentEL = el << 2;
		start_recording();
		expect_event(tlbi_of_level[el], NULL, 0);
		expect_event(EVENT_DSB_SY, NULL, 0);
		expect_event(EVENT_ISB, NULL, 0);
		tlb_inval_all();
		check_events("tlb_inval_all", el == 1 ? "EL1" : el == 2 ? "EL2" : "EL3");
	}
}

static uint64_t *const sctlr_of_level[] = { NULL, &emulated_sctlr_el1, &emulated_sctlr_el2, &emulated_sctlr_el3 };
static uint64_t *const ttbr0_of_level[] = { NULL, &emulated_ttbr0_el1, &emulated_ttbr0_el2, &emulated_ttbr0_el3 };

#define CACHE_BITS 0x1005 /* SCTLR M, C and I */

/* Distinct SCTLR values for every level, so that a write to the wrong one shows. */
static void emulate_level(uint64_t el, uint64_t ttbr0, uint64_t sctlr)
{
	emulated_CurrentEL = el << 2;
	for (uint64_t other = 1; other <= 3; other++) {
		*sctlr_of_level[other] = 0x30C50830 | other << 40;
		*ttbr0_of_level[other] = 0x40190000;
	}
	if (el) {
		*sctlr_of_level[el] = sctlr;
		*ttbr0_of_level[el] = ttbr0;
	}
}

static void check_other_levels(const char *what, uint64_t el)
{
	for (uint64_t other = 1; other <= 3; other++) {
		if (other != el && *sctlr_of_level[other] != (0x30C50830 | other << 40))
			fail(what, *sctlr_of_level[other], 0x30C50830 | other << 40);
	}
}

static void enable_cache_switches_on_only_with_tables(void)
{
	static const struct {
		const char *name;
		uint64_t el, ttbr0, sctlr;
		bool switched_on;
	} cases[] = {
		{ "EL1 with tables", 1, 0x40190000, 0x30D00800, true },
		{ "EL2 with tables", 2, 0x40190000, 0x30C50830, true },
		{ "EL3 with tables", 3, 0x40190000, 0x30C50830, true },
		{ "EL1 with tables, I already on", 1, 0x40190000, 0x30D01800, true },
		{ "EL2 without tables", 2, 0, 0x30C50830, false },
		{ "EL1, TTBR0 bits 31:0 zero", 1, 0xABCD00000000, 0x30D00800, false },
		{ "EL0", 0, 0, 0, false },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		uint64_t el = cases[i].el;

		emulate_level(el, cases[i].ttbr0, cases[i].sctlr);
		start_recording();
		expect_event(EVENT_DSB_SY, NULL, 0);
		if (el) {
			expect_event(EVENT_READ, ttbr0_of_level[el], cases[i].ttbr0);
			expect_event(EVENT_ISB, NULL, 0);
		} else {
			expect_event(EVENT_ISB, NULL, 0);
		}
		if (cases[i].switched_on) {
			expect_event(EVENT_READ, sctlr_of_level[el], cases[i].sctlr);
			expect_event(EVENT_WRITE, sctlr_of_level[el], cases[i].sctlr | CACHE_BITS);
			expect_event(EVENT_ISB, NULL, 0);
		}
		enable_cache();
		check_events("enable_cache", cases[i].name);
		if (el) {
			uint64_t wanted = cases[i].switched_on ? cases[i].sctlr | CACHE_BITS : cases[i].sctlr;

			if (*sctlr_of_level[el] != wanted)
				fail(cases[i].name, *sctlr_of_level[el], wanted);
		}
		check_other_levels(cases[i].name, el);
	}
}

/* A small geometry, so that the walk inside disable_cache stays short. */
static const struct geometry small_geometry = {
	"small", 2, 0, 0, { { SEPARATE, 6, 2, 2 }, { UNIFIED, 6, 4, 2 } },
};

/*
 * The last-level cache flush: after the set/way clean, the way mask before
 * the control word, then the status polled until its busy bit clears (the
 * other bits do not count), and nothing of it left for later.
 */
static const uint32_t llc_sync_reads[] = { 0x3, LLC_SYNC_BUSY, 0xFFFFFFFE };

static void expect_llc_flush(void)
{
	expect_event(EVENT_STORE, LLC_WAY_MASK, 0xFFFFFFFF);
	expect_event(EVENT_STORE, LLC_CONTROL, 0);
	for (size_t i = 0; i < sizeof(llc_sync_reads) / sizeof(llc_sync_reads[0]); i++)
		expect_event(EVENT_LOAD, LLC_SYNC, llc_sync_reads[i]);
}

/*
 * Translation and caches are off at the hand-over whatever the firmware
 * left, tables or none: any of M, C and I on means a TLB invalidation and
 * all three off, and a data cache that was on is cleaned first.
 */
static void disable_cache_cleans_and_switches_off_what_is_on(void)
{
	static const struct {
		const char *name;
		uint64_t el, ttbr0, sctlr;
		bool armada_7040, cleaned, switched_off;
	} cases[] = {
		{ "EL1, tables, M C I on", 1, 0x40190000, 0x30D01805, false, true, true },
		{ "EL2, tables, C on", 2, 0x40190000, 0x30C50834, false, true, true },
		{ "EL3, tables, M C I on", 3, 0x40190000, 0x30C51835, false, true, true },
		{ "EL2, tables, M and I on, C off", 2, 0x40190000, 0x30C51831, false, false, true },
		{ "EL1, TTBR0 bits 31:0 zero, M C I on", 1, 0x100000000, 0x30D01805, false, true, true },
		{ "EL3 without tables, M C I on", 3, 0, 0x30C51835, false, true, true },
		{ "EL1 without tables, I on", 1, 0, 0x30D01800, false, false, true },
		{ "EL2, tables, M C I off", 2, 0x40190000, 0x30C50830, false, false, false },
		{ "EL1 without tables, M C I off", 1, 0, 0x30D00800, false, false, false },
		{ "EL1, tables, M C I on, Armada 7040", 1, 0x40190000, 0x30D01805, true, true, true },
		{ "EL2, tables, M and I on, C off, Armada 7040", 2, 0x40190000, 0x30C51831, true, false, true },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		uint64_t el = cases[i].el;
		void *tree = cases[i].armada_7040 ? ARMADA_7040_TREE : OTHER_TREE;

		emulate_level(el, cases[i].ttbr0, cases[i].sctlr);
		emulate_geometry(&small_geometry);
		for (size_t read = 0; read < sizeof(llc_sync_reads) / sizeof(llc_sync_reads[0]); read++)
			emulated_loads[read] = llc_sync_reads[read];
		emulated_load_next = emulated_loads;
		is_70x0_tree = NULL;
		start_recording();
		expect_event(EVENT_READ, sctlr_of_level[el], cases[i].sctlr);
		expect_event(EVENT_DSB_SY, NULL, 0);
		expect_event(EVENT_ISB, NULL, 0);
		if (cases[i].cleaned) {
			expect_set_way(&small_geometry, EVENT_DC_CISW);
			if (cases[i].armada_7040)
				expect_llc_flush();
		}
		if (cases[i].switched_off) {
			expect_event(tlbi_of_level[el], NULL, 0);
			expect_event(EVENT_DSB_SY, NULL, 0);
			expect_event(EVENT_ISB, NULL, 0);
			expect_event(EVENT_WRITE, sctlr_of_level[el], cases[i].sctlr & ~(uint64_t)CACHE_BITS);
			expect_event(EVENT_ISB, NULL, 0);
		}
		disable_cache(tree);
		check_events("disable_cache", cases[i].name);
		uint64_t wanted = cases[i].sctlr & ~(uint64_t)CACHE_BITS;

		if (*sctlr_of_level[el] != wanted)
			fail(cases[i].name, *sctlr_of_level[el], wanted);
		check_other_levels(cases[i].name, el);
		if (is_70x0_tree != tree)
			fail("the tree given to is_70x0", (uint64_t)(uintptr_t)is_70x0_tree, (uint64_t)(uintptr_t)tree);
	}
}

static const struct {
	const char *name;
	void (*run)(void);
} tests[] = {
	{ "set_way_walk_covers_every_geometry", set_way_walk_covers_every_geometry },
	{ "invalidate_icache_invalidates_the_whole_cache", invalidate_icache_invalidates_the_whole_cache },
	{ "tlb_inval_all_invalidates_the_current_level", tlb_inval_all_invalidates_the_current_level },
	{ "enable_cache_switches_on_only_with_tables", enable_cache_switches_on_only_with_tables },
	{ "disable_cache_cleans_and_switches_off_what_is_on", disable_cache_cleans_and_switches_off_what_is_on },
};

static bool same_text(const char *first, const char *second)
{
	while (*first && *first == *second) {
		first++;
		second++;
	}
	return *first == *second;
}

/* Runs the test that the last word of the command line names; the result is the exit status. */
int cache_test_main(void)
{
	static char command_line[256];
	struct {
		char *buffer;
		uint64_t size;
	} block = { command_line, sizeof(command_line) - 1 };
	const char *name = command_line;

	if (semihosting(0x15, &block) != 0)
		command_line[0] = 0;
	for (const char *at = command_line; *at; at++) {
		if (*at == ' ' && at[1])
			name = at + 1;
	}
	for (size_t i = 0; i < sizeof(tests) / sizeof(tests[0]); i++) {
		if (same_text(tests[i].name, name)) {
			test_name = name;
			tests[i].run();
			put_text(name);
			put_text(failures ? ": FAILED" : ": passed");
			end_line();
			return failures ? 1 : 0;
		}
	}
	put_text("cache_test: no test named ");
	put_text(name);
	end_line();
	return 2;
}
