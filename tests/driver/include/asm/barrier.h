/*
 * Host stand-in: the ordering barriers of descriptor and register
 * writes.  Each is a point where the board model sees the stores made
 * before it (kh_barrier), as the controller may see them from then on.
 */
#ifndef KH_ASM_BARRIER_H
#define KH_ASM_BARRIER_H
#include <kernel_layer.h>
#define dma_wmb() kh_barrier()
#define dma_rmb() kh_barrier()
#endif
