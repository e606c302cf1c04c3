/* Host stand-in: the system's user-space definitions plus the harness. */
#include <kernel_layer.h>
#include_next <linux/mii.h>
