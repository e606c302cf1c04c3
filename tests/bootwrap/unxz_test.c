/* The decoder entry and the unpack step, on streams that xz made. */
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "host_stubs.h"

#define OUTPUT_SLACK (4u << 20) /* a damaged stream may write past the payload */
/* Fills the output before decoding; the byte just behind the payload must still hold it
   afterwards. */
#define SENTINEL 0x5A

static unsigned char *payload;
static size_t payload_size;

/* Loads the expected output once and keeps it for the whole run. Tests that call unpack directly
   need this first, as payload_size is 0 until then; decode calls it itself. */
static void load_payload(void)
{
	if (!payload)
		payload = read_data("payload", &payload_size);
}

/* The output buffer belongs to the caller, who frees it after a failed decode as well. */
struct decoded {
	int32_t written;
	uint32_t used;
	uint8_t *output;
};

static struct decoded decode(const uint8_t *input, size_t size)
{
	/* One heap serves all calls: resetting the heap word gives everything back. As it is never
	   freed, the CRC32 table inside it stays readable after decode returns. */
	static uint8_t *heap;
	struct decoded result;

	if (!heap)
		heap = malloc(INITRD_HEAP_SIZE);
	host_free_mem = (uint64_t)(uintptr_t)heap;
	load_payload();
	result.output = malloc(payload_size + OUTPUT_SLACK);
	memset(result.output, SENTINEL, payload_size + OUTPUT_SLACK);
	/* A value no result should have, so the checks for 0 on refused input prove that unxz stores
	   the count on failure too. */
	result.used = 0xDEADBEEF;
	result.written = unxz(input, (uint32_t)size, result.output, &result.used);
	CHECK(host_free_mem - (uint64_t)(uintptr_t)heap < INITRD_HEAP_SIZE, "the decoder took %llu heap bytes",
	      (unsigned long long)(host_free_mem - (uint64_t)(uintptr_t)heap));
	return result;
}

static uint32_t le32(const uint8_t *bytes)
{
	/* The first three bytes fit an int after the shift; the top one is cast first, since a byte of
	   0x80 or more shifted by 24 would overflow a signed int. */
	return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

TEST(unxz_decodes_supported_streams_and_refuses_the_others)
{
	/* The last entry is the unpacked data itself, which has no xz header at all. */
	static const struct {
		const char *file;
		bool decodes;
	} cases[] = {
		{ "crc32.xz", true },  { "none.xz", true },    { "arm64.xz", true },
		{ "blocks.xz", true }, { "crc64.xz", false },  { "sha256.xz", false },
		{ "x86.xz", false },   { "payload", false },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		size_t size;
		uint8_t *stream = read_data(cases[i].file, &size);
		struct decoded result = decode(stream, size);

		if (cases[i].decodes) {
			CHECK(result.written == (int32_t)payload_size, "%s: wrote %d, expected %zu", cases[i].file,
			      result.written, payload_size);
			/* The whole file must be consumed, index and footer included, not just the blocks. */
			CHECK(result.used == size, "%s: used %u of %zu", cases[i].file, result.used, size);
			CHECK(memcmp(result.output, payload, payload_size) == 0, "%s: output differs", cases[i].file);
			CHECK(result.output[payload_size] == SENTINEL, "%s: wrote past the payload", cases[i].file);
		} else {
			CHECK(result.written == 0 && result.used == 0, "%s: wrote %d, used %u, expected 0 and 0",
			      cases[i].file, result.written, result.used);
		}
		free(result.output);
		free(stream);
	}
}

TEST(unxz_refuses_a_stream_with_one_byte_changed)
{
	size_t size;
	uint8_t *stream = read_data("crc32.xz", &size);
	/* The 12-byte footer holds a CRC32, the backward size at size - 8, the flags and the magic.
	   The field stores the index size in units of 4 bytes, less one: a stored 1 means (1 + 1) * 4
	   = 8 bytes. */
	uint32_t backward_size = (le32(stream + size - 8) + 1) * 4;
	size_t index = size - 12 - backward_size;
	/* The stream header takes bytes 0 to 11, so the block header starts at 12. The 4-byte block
	   check ends right before the index: index - 2 lies in it and index - 5 is the byte ahead of
	   it. The index ends with its own CRC32, whose last byte is size - 13. */
	const struct {
		const char *where;
		size_t offset;
	} cases[] = {
		{ "header magic", 0 },
		{ "stream flags", 7 },
		{ "header CRC32", 9 },
		{ "block header size", 12 },
		{ "block header filter", 14 },
		{ "compressed data", size / 2 },
		{ "last compressed byte", index - 5 },
		{ "block check", index - 2 },
		{ "index record", index + 2 },
		{ "index CRC32", size - 13 },
		{ "footer backward size", size - 8 },
		{ "footer magic", size - 1 },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		uint8_t *damaged = malloc(size);

		memcpy(damaged, stream, size);
		/* At offset 7 this turns check type 1, CRC32, into 0, no check, which is a supported type;
		   the header's CRC32 then has to catch the change. */
		damaged[cases[i].offset] ^= 0x01;
		struct decoded result = decode(damaged, size);

		CHECK(result.written == 0 && result.used == 0, "%s (byte %zu): wrote %d, used %u", cases[i].where,
		      cases[i].offset, result.written, result.used);
		free(result.output);
		free(damaged);
	}
	free(stream);
}

TEST(unxz_refuses_input_that_ends_early)
{
	size_t size;
	uint8_t *stream = read_data("crc32.xz", &size);
	/* 11 is one byte short of a stream header, and size - 1 lacks only the footer's last byte. The
	   buffer still holds the full stream, so a decoder that ignored the length would succeed and
	   fail the check. */
	const size_t lengths[] = { 0, 11, size / 2, size - 1 };

	for (size_t i = 0; i < sizeof(lengths) / sizeof(lengths[0]); i++) {
		struct decoded result = decode(stream, lengths[i]);

		CHECK(result.written == 0 && result.used == 0, "%zu bytes: wrote %d, used %u", lengths[i],
		      result.written, result.used);
		free(result.output);
	}
	free(stream);
}

TEST(unxz_stops_after_first_stream)
{
	size_t first, total;
	uint8_t *area = initrd_area(&first, &total);
	struct decoded result = decode(area, total);

	CHECK(result.written == (int32_t)payload_size, "wrote %d", result.written);
	/* The consumed count is what locates the RAM disk's stream behind the kernel's, so it must
	   stop exactly at the boundary. */
	CHECK(result.used == first, "used %u, expected the first stream's %zu", result.used, first);
	CHECK(result.output[payload_size] == SENTINEL, "decoded the second stream too");
	free(result.output);
	free(area);
}

TEST(unxz_builds_crc32_table_in_heap)
{
	size_t size;
	uint8_t *stream = read_data("none.xz", &size);
	struct decoded result = decode(stream, size);

	CHECK(result.written == (int32_t)payload_size, "none.xz did not decode");
	CHECK(xz_crc32_table != NULL, "no table");
	if (xz_crc32_table) {
		/* Entry 0 of a CRC table is 0, and entries 1 and 255 pin down the reflected polynomial. */
		CHECK((*xz_crc32_table)[0] == 0 && (*xz_crc32_table)[1] == 0x77073096 &&
			      (*xz_crc32_table)[255] == 0x2D02EF8D,
		      "not the CRC32 table of 0xEDB88320");
		/* the table is the first block of the heap, the decoder's state after it */
		CHECK(host_free_mem - (uint64_t)(uintptr_t)xz_crc32_table > 1024, "no decoder state in the heap");
	}
	free(result.output);
	free(stream);
}

TEST(unpack_decodes_the_kernel_stream_and_leaves_the_rest)
{
	size_t first, total;
	uint8_t *area = initrd_area(&first, &total);
	uint8_t *second_copy = malloc(total - first);

	memcpy(second_copy, area + first, total - first);
	load_payload();
	uint8_t *kernel = malloc(payload_size + OUTPUT_SLACK);
	uint32_t consumed = 0;

	/* The log only grows, so calls left by an earlier test have to go before unpack runs. */
	host_calls_clear();
	uint32_t end = unpack(kernel, area, (uint32_t)total, &consumed);

	/* The result is the end of the kernel cut to 32 bits: a kernel at 0x7F0010000000 with 0x1000
	   bytes gives 0x10001000. A result of 0 means failure. */
	CHECK(end == (uint32_t)((uintptr_t)kernel + payload_size), "result 0x%x", end);
	CHECK(consumed == first, "consumed %u, expected %zu", consumed, first);
	CHECK(memcmp(kernel, payload, payload_size) == 0, "kernel bytes differ");
	CHECK(memcmp(area + first, second_copy, total - first) == 0, "the RAM disk's stream changed");
	/* the kernel's bytes reach memory first, then no stale instruction stays */
	CHECK(strcmp(host_calls, "flush_dcache invalidate_icache") == 0, "cache maintenance: %s", host_calls);
	free(kernel);
	free(second_copy);
	free(area);
}

TEST(unpack_damaged_stream_fails)
{
	size_t first, total;
	uint8_t *area = initrd_area(&first, &total);

	/* Half of the first stream's length lies inside the kernel's stream, so the damage cannot be
	   in the RAM disk's. */
	area[first / 2] ^= 0x40;
	load_payload();
	uint8_t *kernel = malloc(payload_size + OUTPUT_SLACK);
	uint32_t consumed = 0;

	host_calls_clear();
	CHECK(unpack(kernel, area, (uint32_t)total, &consumed) == 0, "unpacked a damaged stream");
	CHECK(consumed == 0, "consumed %u", consumed);
	CHECK(host_calls[0] == 0, "cache maintenance after a failure: %s", host_calls);
	free(kernel);
	free(area);
}

TEST(unpack_starts_the_heap_past_the_packed_data)
{
	/* the first multiple of 8 at least 4096 bytes past the packed data */
	static const struct {
		size_t source_offset;
		uint32_t length;
		size_t heap_offset;
	} cases[] = {
		{ 0, 0x100, 0x1100 }, { 1, 0x100, 0x1108 }, { 3, 0xFF, 0x1108 },
		{ 2, 0x102, 0x1108 }, { 4, 0x100, 0x1108 }, { 0, 0, 0x1000 },
	};
	/* The highest heap offset, 0x1108, plus up to 15 bytes of alignment stays below 0x2000, which
	   leaves a full heap behind it. */
	uint8_t *arena = calloc(1, 0x2000 + INITRD_HEAP_SIZE);
	/* With the base on a multiple of 16, the rounding depends on the case alone: offset 1 and
	   length 0x100 end at 0x101, 4096 more is 0x1101, and the next multiple of 8 is 0x1108. */
	uint8_t *base = (uint8_t *)(((uintptr_t)arena + 15) & ~(uintptr_t)15);
	uint8_t kernel[16];

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		uint32_t consumed = 0;

		/* zero bytes are no stream: unxz fails after taking its table from the heap */
		CHECK(unpack(kernel, base + cases[i].source_offset, cases[i].length, &consumed) == 0, "decoded zeros");
		CHECK((uint8_t *)xz_crc32_table == base + cases[i].heap_offset, "source +%zu length 0x%x: heap at +0x%tx",
		      cases[i].source_offset, cases[i].length, (uint8_t *)xz_crc32_table - base);
	}
	free(arena);
}
