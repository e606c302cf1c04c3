/* The bump heap of the decoder and the routines a system library would give. */
#include "bootwrap.h"

#define MALLOC_GRANULE 4 /* every block a whole number of 32-bit words */

/* Returns the address held in the free-memory word and moves that word up, so unpack sets it
   before the decoder allocates. A size of 5 moves it by 8. */
void *malloc(uint32_t size)
{
	uint64_t *free_mem = get_free_mem();
	uint64_t block = *free_mem;

	*free_mem = block + ((size + MALLOC_GRANULE - 1) & ~(uint32_t)(MALLOC_GRANULE - 1));
	return (void *)(uintptr_t)block;
}

uint32_t swab32(uint32_t value)
{
	/* 0x11223344 becomes 0x44332211. */
	return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

int strcmp(const char *first, const char *second)
{
	/* Unsigned, so that bytes from 0x80 up sort after ASCII. */
	const unsigned char *a = (const unsigned char *)first;
	const unsigned char *b = (const unsigned char *)second;

	while (*a && *a == *b) {
		a++;
		b++;
	}
	if (*a == *b)
		return 0;
	return *a < *b ? -1 : 1;
}

uint32_t strlen(const char *text)
{
	uint32_t length = 0;

	while (text[length])
		length++;
	return length;
}

char *strstr(const char *text, const char *pattern)
{
	if (!text || !pattern)
		return NULL;
	/* an empty text has no place, not even for an empty pattern */
	for (; *text; text++) {
		uint32_t i = 0;

		/* A text that ends early mismatches at its NUL, so nothing past it is read. */
		while (pattern[i] && text[i] == pattern[i])
			i++;
		if (!pattern[i])
			return (char *)text;
	}
	return NULL;
}

void memzero(void *address, uint32_t count)
{
	uint8_t *byte = address;

	while (count--)
		*byte++ = 0;
}

void *memcpy(void *destination, const void *source, uint32_t count)
{
	/* Words only if both addresses and the count are multiples of 4; a count of 6 goes byte by
	   byte. */
	if ((((uintptr_t)destination | (uintptr_t)source | count) & (sizeof(uint32_t) - 1)) == 0) {
		uint32_t *to = destination;
		const uint32_t *from = source;

		for (count /= sizeof(uint32_t); count; count--)
			*to++ = *from++;
	} else {
		uint8_t *to = destination;
		const uint8_t *from = source;

		while (count--)
			*to++ = *from++;
	}
	return destination;
}

void *memmove(void *destination, const void *source, uint32_t count)
{
	uint8_t *to = destination;
	const uint8_t *from = source;

	if (to < from) {
		while (count--)
			*to++ = *from++;
	} else {
		/* Last byte first, so that an overlapping source is read before it is overwritten; count
		   is already lowered when the body indexes with it. */
		while (count--)
			to[count] = from[count];
	}
	return destination;
}

/* Equal gives 1, unlike memcmp's 0; so does a count of 0. */
int memeq(const void *first, const void *second, uint32_t count)
{
	const uint8_t *a = first;
	const uint8_t *b = second;

	for (uint32_t i = 0; i < count; i++) {
		if (a[i] != b[i])
			return 0;
	}
	return 1;
}
