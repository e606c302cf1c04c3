/*
 * Configuration of XZ Embedded for bootwrap: single-call decoding only, the
 * ARM64 branch filter, and the checks none and CRC32. Memory comes from the
 * bump heap and is never given back.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "bootwrap.h"
#include "xz.h"

#define XZ_DEC_SINGLE
#define XZ_DEC_ARM64

/*
 * XZ Embedded keeps its CRC32 table in an array of its own. Here the table
 * lives in the heap and only its address stays in the program, in the word
 * xz_crc32_table that the linker script places: the name stands for the
 * array that the word points at, which turns XZ Embedded's definition into
 * a declaration of that word, reached relative to the program counter.
 */
#define STATIC_RW_DATA extern __attribute__((visibility("hidden")))
#define xz_crc32_table (*xz_crc32_table)

#define kmalloc(size, flags) malloc(size)
#define kfree(block) ((void)(block))
#define vmalloc(size) malloc(size)
#define vfree(block) ((void)(block))

#define min(x, y) ((x) < (y) ? (x) : (y))
#define min_t(type, x, y) min((type)(x), (type)(y))

#ifndef __always_inline
#define __always_inline inline __attribute__((__always_inline__))
#endif
#define fallthrough __attribute__((__fallthrough__))

/* Byte by byte: the processor may run with alignment checks on. */
static inline uint32_t get_unaligned_le32(const uint8_t *bytes)
{
	return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
	       (uint32_t)bytes[3] << 24;
}

static inline uint32_t get_unaligned_be32(const uint8_t *bytes)
{
	return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 |
	       (uint32_t)bytes[3];
}

static inline void put_unaligned_le32(uint32_t value, uint8_t *bytes)
{
	bytes[0] = (uint8_t)value;
	bytes[1] = (uint8_t)(value >> 8);
	bytes[2] = (uint8_t)(value >> 16);
	bytes[3] = (uint8_t)(value >> 24);
}

static inline void put_unaligned_be32(uint32_t value, uint8_t *bytes)
{
	bytes[0] = (uint8_t)(value >> 24);
	bytes[1] = (uint8_t)(value >> 16);
	bytes[2] = (uint8_t)(value >> 8);
	bytes[3] = (uint8_t)value;
}

#define get_le32 get_unaligned_le32
