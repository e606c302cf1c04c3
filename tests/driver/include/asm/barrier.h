/*
 * Host stand-in: the ordering barriers of descriptor and register
 * writes.  The model reads the rings only when the driver calls into it,
 * so a full fence is more than enough.
 */
#ifndef KH_ASM_BARRIER_H
#define KH_ASM_BARRIER_H
#define dma_wmb() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define dma_rmb() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#endif
