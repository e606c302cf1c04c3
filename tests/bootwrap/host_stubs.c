/*
 * What the target provides in assembly or through the linker script, for the
 * host: the heap word, the CRC32 table word, and cache maintenance that only
 * counts its calls.
 */
#include "host_stubs.h"

uint64_t host_free_mem;
uint32_t (*xz_crc32_table)[256];
int flush_dcache_calls;
int invalidate_icache_calls;

uint64_t *get_free_mem(void)
{
	return &host_free_mem;
}

void flush_dcache(void *start, void *end)
{
	(void)start;
	(void)end;
	flush_dcache_calls++;
}

void invalidate_icache(void *start, void *end)
{
	(void)start;
	(void)end;
	/* the instruction cache goes only after the data reached memory */
	if (flush_dcache_calls > 0)
		invalidate_icache_calls++;
}
