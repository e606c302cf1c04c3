/* Host stand-in: the system's user-space definitions plus the harness. */
#ifndef KH_LINUX_STRING_H
#define KH_LINUX_STRING_H
#include <kernel_layer.h>
#include_next <linux/string.h>
#include <sys/types.h>

/* Copies as much as fits, always terminated; -E2BIG when cut. */
static inline ssize_t strscpy(char *dest, const char *src, size_t count)
{
	size_t len = strnlen(src, count);

	if (!count)
		return -E2BIG;
	if (len == count) {
		memcpy(dest, src, count - 1);
		dest[count - 1] = 0;
		return -E2BIG;
	}
	memcpy(dest, src, len + 1);
	return len;
}
#endif
