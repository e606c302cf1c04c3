/* Host stand-in: the system's fixed-width types plus the kernel's names. */
#ifndef KH_LINUX_TYPES_H
#define KH_LINUX_TYPES_H
#include_next <linux/types.h>

typedef __u8 u8;
typedef __u16 u16;
typedef __u32 u32;
typedef __u64 u64;
typedef __s8 s8;
typedef __s16 s16;
typedef __s32 s32;
typedef __s64 s64;
typedef u32 dma_addr_t;
typedef unsigned int gfp_t;
#endif
