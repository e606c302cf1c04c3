/* Unpacks the kernel's .xz stream straight to where the kernel runs. */
#include "bootwrap.h"
#include "layout.h"

uint32_t unpack(uint8_t *destination, const uint8_t *source, uint32_t length, uint32_t *consumed)
{
	/*
	 * The heap: the first multiple of 8 at least 4 KiB past the packed data.
	 * The decoder's state holds 64-bit fields, and with translation off every
	 * access must be aligned; its blocks (the 1 KiB CRC32 table, then
	 * structures whose sizes are multiples of 8) keep the heap 8-aligned.
	 */
	*get_free_mem() = ((uint64_t)(uintptr_t)source + length + HEAP_GAP + HEAP_ALIGN - 1) &
			  ~(uint64_t)(HEAP_ALIGN - 1);

	int32_t written = unxz(source, length, destination, consumed);

	if (written <= 0)
		return 0;
	/* the kernel's bytes reach memory and no stale instruction stays behind */
	flush_dcache(destination, destination + written);
	invalidate_icache(destination, destination + written);
	return (uint32_t)((uintptr_t)destination + (uint32_t)written);
}
