/* Where the program runs: the 1 GiB region that holds its stack. */
#include "bootwrap.h"
#include "layout.h"

/* The linker script places it; it is read through the GOT at its link address. */
extern uint64_t free_mem;

uint64_t top(void)
{
	volatile uint64_t here = 0;

	return (uint64_t)(uintptr_t)&here & ~(uint64_t)REGION_MASK;
}

/* The program does not relocate itself: its link offset holds in every region. */
uint64_t *get_free_mem(void)
{
	return (uint64_t *)(uintptr_t)(top() | (uint64_t)(uintptr_t)&free_mem);
}
