/*
 * What the target provides in assembly or through the linker script, for the
 * host: the heap word, the CRC32 table word, the region base, and the cache
 * routines and the hand-over, which only log their calls.
 */
#include <string.h>

#include "host_stubs.h"
#include "layout.h"

uint64_t host_free_mem;
uint32_t (*xz_crc32_table)[256];
char host_calls[256];
uint8_t *host_kernel;
jmp_buf host_kernel_entered;
void *host_disabled_tree;
void *host_entered_argument;
void *host_entered_entry;

static void log_call(const char *name)
{
	if (host_calls[0])
		strncat(host_calls, " ", sizeof(host_calls) - strlen(host_calls) - 1);
	strncat(host_calls, name, sizeof(host_calls) - strlen(host_calls) - 1);
}

void host_calls_clear(void)
{
	host_calls[0] = 0;
}

uint64_t *get_free_mem(void)
{
	return &host_free_mem;
}

uint64_t top(void)
{
	return (uint64_t)(uintptr_t)host_kernel - KERNEL_OFFSET;
}

void enable_cache(void)
{
	log_call("enable_cache");
}

void disable_cache(void *tree)
{
	host_disabled_tree = tree;
	log_call("disable_cache");
}

void flush_dcache(void *start, void *end)
{
	(void)start;
	(void)end;
	log_call("flush_dcache");
}

void invalidate_icache(void *start, void *end)
{
	(void)start;
	(void)end;
	log_call("invalidate_icache");
}

void enter_kernel(void *boot_argument, void *entry)
{
	host_entered_argument = boot_argument;
	host_entered_entry = entry;
	log_call("enter_kernel");
	longjmp(host_kernel_entered, 1);
}
