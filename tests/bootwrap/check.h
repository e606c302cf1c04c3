/*
 * A small test harness in C: TEST(name) defines a test that registers
 * itself; CHECK records a failure with its place and goes on.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

struct test_case {
	const char *name;
	void (*run)(void);
};

void register_test(const char *name, void (*run)(void));
extern int check_failures;
extern const char *data_dir;

#define TEST(name)                                                         \
	static void test_##name(void);                                     \
	__attribute__((constructor)) static void register_##name(void)     \
	{                                                                  \
		register_test(#name, test_##name);                         \
	}                                                                  \
	static void test_##name(void)

#define CHECK(condition, ...)                                                   \
	do {                                                                    \
		if (!(condition)) {                                             \
			check_failures++;                                       \
			fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #condition); \
			fprintf(stderr, __VA_ARGS__);                           \
			fputc('\n', stderr);                                    \
		}                                                               \
	} while (0)

/* Reads a file of the test data directory; fails the test when it cannot. */
unsigned char *read_data(const char *name, size_t *size);

/* Tags of the boot tag lists that the tests build. */
#define ATAG_CORE 0x54410001u
#define ATAG_INITRD2 0x54420005u

/* Room for the decoder's heap: the test decodes give it this much. */
#define INITRD_HEAP_SIZE (1u << 20)

/*
 * An initrd area as the firmware hands it over: the stream crc32.xz, zero
 * bytes to the next multiple of 4096, the stream none.xz, then room for the
 * heap that unpack places 4 KiB past the end. Gives the first stream's
 * length and the area's length; free() releases it.
 */
uint8_t *initrd_area(size_t *first, size_t *total);

/*
 * The same area in pages mapped at ADDRESS, a multiple of 4096; null when
 * that address is taken. unmap_initrd_area releases it.
 */
uint8_t *initrd_area_at(uint64_t address, size_t *first, size_t *total);
void unmap_initrd_area(uint8_t *area, size_t total);
