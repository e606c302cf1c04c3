#pragma once

#include <setjmp.h>

#include "bootwrap_host.h"

extern uint64_t host_free_mem;

/* The calls of the cache routines and of enter_kernel, in order, by name. */
extern char host_calls[256];
void host_calls_clear(void);

/* top() is host_kernel less the kernel's offset: the kernel is unpacked there. */
extern uint8_t *host_kernel;

/* enter_kernel keeps its arguments and jumps back here; disable_cache keeps its tree. */
extern jmp_buf host_kernel_entered;
extern void *host_entered_argument;
extern void *host_entered_entry;
extern void *host_disabled_tree;
