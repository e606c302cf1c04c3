/* Declares bootwrap's routines for the host tests under their host names. */
#pragma once

#include "host_names.h"
#include "bootwrap.h"

#undef malloc
#undef strcmp
#undef strlen
#undef strstr
#undef memcpy
#undef memmove

/* The word that the linker script places on the target. */
extern uint32_t (*xz_crc32_table)[256];
