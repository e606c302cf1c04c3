/*
 * The controller's DMA engine in the board model: the bus-mode reset,
 * the operation mode with its start bits, the status and interrupt
 * enable registers, the two descriptor lists and their current
 * addresses.  Descriptors live in the driver's coherent block and are
 * reached through their bus addresses, as the controller reaches them.
 *
 * The engine moves only when the driver writes a register or a test
 * calls in: a transmit poll demand sends every descriptor the engine
 * owns (unless transmission is held), and kh_dma_receive() puts one
 * frame on the receive list.
 */
#ifndef MODEL_DMA_H
#define MODEL_DMA_H

#include <kernel_layer.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kh_board;

#define KH_DMA_SENT_MAX 1024
#define KH_DMA_FRAME_MAX 2048

/* One frame as it left the controller: buffer 1, then buffer 2. */
struct kh_sent_frame {
	int descriptor;
	unsigned int len;
	u8 bytes[KH_DMA_FRAME_MAX];
};

/* The board's rings, as its driver lays them out. */
#define KH_DMA_RX_DESCS 128
#define KH_DMA_TX_DESCS 256

/*
 * A ring as the controller knows it: the words of the descriptors it
 * owns stay as it took them, whatever the host stores there later.
 */
struct kh_ring {
	u32 base;		/* 0: not seen yet */
	int on;			/* its process runs and reaches memory */
	int count;
	u8 seen[KH_DMA_TX_DESCS * 16];		/* the controller's words */
	u8 stored[KH_DMA_TX_DESCS * 16];	/* memory at the last look */
	u8 owned[KH_DMA_TX_DESCS];
};

struct kh_dma {
	u32 status;		/* CSR5 event bits, cleared by writing 1 */
	u32 csr6;
	u32 csr7;
	u32 rx_base, tx_base;	/* CSR3, CSR4 */
	u32 rx_current, tx_current;	/* CSR22, CSR21 */
	int resetting;		/* CSR0 reads that still show bit 0 */
	int resets;

	/* Knobs for tests. */
	u32 csr6_after_reset;	/* what a reset leaves in CSR6 */
	int reset_reads;	/* reads of CSR0 until a reset is done */
	/*
	 * How long a process runs on after its start bit is cleared: a
	 * frame on the wire is finished first (1500 bytes take 120 us at
	 * 100 Mbit/s).  Until then the buffer it works on is still in use.
	 */
	unsigned int stop_us;
	/*
	 * A controller that refuses to stop: its processes run on when
	 * their start bits are cleared, until a software reset, or, with
	 * reset_refused, even after one.  Without bus mastering it reaches
	 * no memory, whatever it runs.
	 */
	int stop_refused;
	int reset_refused;
	/*
	 * The wire goes on: a receiver that runs on with its start bit
	 * clear takes a frame into the descriptor it is at whenever it can
	 * reach memory, counted in runaway_frames.
	 */
	int rx_runaway;
	int runaway_frames;
	int tx_hold;		/* descriptors stay owned until released */
	u32 tx_done_status;	/* word 0 written back after sending */
	u32 rx_error_status;	/* in word 0 of the next frame received */
	u32 late_status;	/* raised by the next clearing write to CSR5 */

	int rx_held, tx_held;	/* running on although told to stop */
	unsigned long long rx_running_until_us, tx_running_until_us;
	u32 rx_busy_bus, tx_busy_bus;	/* the buffer a stopping process uses */
	unsigned int rx_busy_size, tx_busy_size;
	/* Buffers unmapped, or the rings freed, while a process used them. */
	int unmapped_in_use;
	int order_faults;	/* OWN stored in one group with other words */
	int owned_writes;	/* stores into a descriptor the controller owns */
	struct kh_ring rx_ring, tx_ring;
	unsigned long poll_demands;
	int rx_dropped;		/* frames with nowhere to go */
	int sent_count;
	struct kh_sent_frame *sent;
};

/* 1 when the engine owns the register at offset. */
int kh_dma_read(struct kh_board *board, unsigned int offset, u32 *value);
int kh_dma_write(struct kh_board *board, unsigned int offset, u32 value);
void kh_dma_free(struct kh_board *board);

/*
 * Called by the harness's kernel: at every point that orders the
 * processor's stores for the controller (barriers, register accesses),
 * for every streaming unmap and for every coherent block freed.
 */
void kh_dma_observe(void);
void kh_dma_unmapping(dma_addr_t bus, size_t size);
void kh_dma_freeing(dma_addr_t bus, size_t size);

/* The interrupt line: an enabled status bit is pending. */
int kh_dma_irq_asserted(const struct kh_board *board);

/*
 * Receives a frame of len bytes (the CRC is added) into the current
 * receive descriptor, and the ones after it when it is longer than a
 * buffer: the first descriptor has bit 9 (first), the last bit 8 (last),
 * the frame length and rx_error_status.  frame_len, when not 0, is
 * written there in place of len + 4; a descriptor before the last holds
 * the bytes received so far.  Returns the first descriptor used, or -1
 * when the receiver is stopped or the descriptor is not the engine's.
 */
int kh_dma_receive(struct kh_board *board, const u8 *frame, unsigned int len,
		   unsigned int frame_len);

/* Sends up to max of the descriptors held back under tx_hold. */
void kh_dma_tx_release(struct kh_board *board, int max);
void kh_dma_sent_clear(struct kh_board *board);

#ifdef __cplusplus
}
#endif

#endif /* MODEL_DMA_H */
