/* The kernel version that the harness pretends to be (5.6.3 unless set). */
#ifndef KH_LINUX_VERSION_H
#define KH_LINUX_VERSION_H
#define KERNEL_VERSION(a, b, c) (((a) << 16) + ((b) << 8) + (c))
#ifndef KH_LINUX_VERSION
#define KH_LINUX_VERSION KERNEL_VERSION(5, 6, 3)
#endif
#define LINUX_VERSION_CODE KH_LINUX_VERSION
#endif
