/* The bump heap and the freestanding routines. */
#include <string.h>

#include "check.h"
#include "host_stubs.h"

/* The heap word is reset to the arena for each case, and the second block's address shows how far
   the first request moved it. A size of 5 moves it by 8 bytes; a size of 0 moves it by none, so
   both blocks then share one address. */
TEST(malloc_rounds_to_words)
{
	static const struct {
		uint32_t size;
		uint32_t advance;
	} cases[] = { { 0, 0 }, { 1, 4 }, { 3, 4 }, { 4, 4 }, { 5, 8 }, { 1023, 1024 } };
	static uint32_t arena[512];

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		host_free_mem = (uint64_t)(uintptr_t)arena;
		void *first = bootwrap_malloc(cases[i].size);
		void *second = bootwrap_malloc(8);

		CHECK(first == arena, "size %u: block %p, expected %p", cases[i].size, first, (void *)arena);
		CHECK((uint8_t *)second - (uint8_t *)first == cases[i].advance,
		      "size %u: next block %td bytes on, expected %u", cases[i].size,
		      (uint8_t *)second - (uint8_t *)first, cases[i].advance);
	}
}

TEST(malloc_keeps_a_64_bit_heap_word)
{
	/* the heap may lie anywhere: nothing in the arithmetic may drop to 32 bits */
	host_free_mem = 0x123456780ull;
	/* The address is only compared, so nothing needs to be mapped there. It takes 33 bits: cut to
	   32 it would come back as 0x23456780. The 6 bytes round up to 8, which gives the 0x123456788
	   checked next. */
	CHECK((uint64_t)(uintptr_t)bootwrap_malloc(6) == 0x123456780ull, "first block");
	CHECK(host_free_mem == 0x123456788ull, "heap word 0x%llx", (unsigned long long)host_free_mem);
}

TEST(swab32_reverses_bytes)
{
	CHECK(swab32(0x11223344) == 0x44332211, "0x%08x", swab32(0x11223344));
	/* 0xD00DFEED is the magic of a flattened device tree, stored big-endian; a little-endian load
	   of it gives 0xEDFE0DD0. */
	CHECK(swab32(0xD00DFEED) == 0xEDFE0DD0, "0x%08x", swab32(0xD00DFEED));
}

TEST(strcmp_compares_unsigned)
{
	/* The results must be exactly -1, 0 or 1, where the C standard promises only a sign. The
	   "\x80" case tells the signedness: as signed chars, -128 against 127 would give -1. */
	static const struct {
		const char *first, *second;
		int result;
	} cases[] = {
		{ "a", "ab", -1 }, { "ab", "a", 1 }, { "chosen", "chosen", 0 }, { "", "", 0 },
		{ "", "a", -1 }, { "\x80", "\x7f", 1 }, { "chosen@0", "chosen", 1 },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		int result = bootwrap_strcmp(cases[i].first, cases[i].second);

		CHECK(result == cases[i].result, "\"%s\" vs \"%s\": %d, expected %d", cases[i].first,
		      cases[i].second, result, cases[i].result);
	}
}

TEST(strlen_counts_to_the_nul)
{
	CHECK(bootwrap_strlen("") == 0, "empty");
	CHECK(bootwrap_strlen("linux,initrd-start") == 18, "%u", bootwrap_strlen("linux,initrd-start"));
}

TEST(strstr_gives_the_first_place_or_null)
{
	static const char text[] = "marvell,armada7040-db";
	/* Unlike the C library's strstr, an empty text gives null even for an empty pattern, and null
	   arguments are accepted. In "aaab" the match at 0 fails on its third character, so the search
	   must resume at 1 and not behind the mismatch. */
	static const struct {
		const char *text, *pattern;
		int offset; /* -1: null */
	} cases[] = {
		{ "chosen", "", 0 },
		{ "", "a", -1 },
		{ "", "", -1 },
		{ text, "marvell,armada7040", 0 },
		{ text, "7040", 14 },
		{ text, "db", 19 },
		{ text, "armada7040-dbx", -1 },
		{ "aaab", "aab", 1 },
		{ NULL, "a", -1 },
		{ "a", NULL, -1 },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		char *found = bootwrap_strstr(cases[i].text, cases[i].pattern);
		int offset = found ? (int)(found - cases[i].text) : -1;

		CHECK(offset == cases[i].offset, "case %zu: offset %d, expected %d", i, offset, cases[i].offset);
	}
}

TEST(memzero_clears_exactly_count_bytes)
{
	uint8_t bytes[8];

	memset(bytes, 0xAA, sizeof(bytes));
	/* An odd start and an odd count leave guard bytes on both sides: 0, 6 and 7 must keep 0xAA. */
	memzero(bytes + 1, 5);
	static const uint8_t expected[8] = { 0xAA, 0, 0, 0, 0, 0, 0xAA, 0xAA };
	CHECK(memcmp(bytes, expected, 8) == 0, "bytes differ");
	memzero(bytes, 0);
	CHECK(bytes[0] == 0xAA, "count 0 wrote");
}

TEST(memcpy_copies_at_every_alignment)
{
	/* word copies when destination, source and count are multiples of 4, else bytes */
	_Alignas(8) uint8_t source[32], destination[32], expected[32];

	/* The values run from 1 to 218 without repeating and never equal the 0xEE fill, so a skipped,
	   shifted or extra byte shows. */
	for (int i = 0; i < 32; i++)
		source[i] = (uint8_t)(i * 7 + 1);
	for (int to = 0; to < 4; to++) {
		for (int from = 0; from < 4; from++) {
			for (uint32_t count = 0; count <= 12; count++) {
				memset(destination, 0xEE, sizeof(destination));
				memset(expected, 0xEE, sizeof(expected));
				/* The C library's memcpy makes the reference. At most byte 3 + 12 - 1 = 14 is
				   written, so the fill behind it reveals an overrun. */
				memcpy(expected + to, source + from, count);
				void *result = bootwrap_memcpy(destination + to, source + from, count);

				CHECK(result == destination + to, "result");
				CHECK(memcmp(destination, expected, sizeof(expected)) == 0,
				      "to +%d from +%d count %u", to, from, count);
			}
		}
	}
}

TEST(memmove_copies_overlapping_ranges)
{
	/* A destination above the source has to be copied from the end: for to 1, from 0, a forward
	   byte copy would spread the first byte over the whole range. A destination below it needs the
	   opposite direction. */
	static const struct {
		int to, from, count;
	} cases[] = { { 1, 0, 8 }, { 0, 1, 8 }, { 4, 0, 12 }, { 0, 4, 12 }, { 3, 3, 5 }, { 2, 0, 0 } };

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		uint8_t bytes[24], expected[24];

		for (int j = 0; j < 24; j++)
			bytes[j] = expected[j] = (uint8_t)(j + 1);
		memmove(expected + cases[i].to, expected + cases[i].from, (size_t)cases[i].count);
		bootwrap_memmove(bytes + cases[i].to, bytes + cases[i].from, (uint32_t)cases[i].count);
		CHECK(memcmp(bytes, expected, sizeof(bytes)) == 0, "to %d from %d count %d", cases[i].to,
		      cases[i].from, cases[i].count);
	}
}

TEST(memeq_compares_count_bytes)
{
	CHECK(memeq("abc", "abd", 2) == 1, "first two equal");
	CHECK(memeq("abc", "abd", 3) == 0, "third differs");
	CHECK(memeq("a", "b", 0) == 1, "count 0");
	/* The literal is split because a hex escape takes every hex digit that follows, and the 7
	   would become part of it. The strings differ only at index 4, the last byte compared. */
	CHECK(memeq("\xFD" "7zXZ", "\xFD" "7zXY", 5) == 0, "last byte");
}
