/* Host stand-in: the error numbers are the system's. */
#include_next <linux/errno.h>
