#pragma once

#include "bootwrap_host.h"

extern uint64_t host_free_mem;
extern int flush_dcache_calls;
extern int invalidate_icache_calls;
