/*
 * The board model's DMA engine: registers CSR0 to CSR7 and the current
 * descriptor addresses, the transmit list sent frame by frame into a
 * record that tests read, and the receive list filled by tests.
 */
#include <stdio.h>
#include <stdlib.h>
#include <board_model.h>
#include <model_dma.h>

#define REG_CSR0 0x00
#define REG_CSR1 0x08
#define REG_CSR2 0x10
#define REG_CSR3 0x18
#define REG_CSR4 0x20
#define REG_CSR5 0x28
#define REG_CSR6 0x30
#define REG_CSR7 0x38
#define REG_CSR21 0x94
#define REG_CSR22 0x98

#define BUS_RESET 0x1u
#define MODE_START_RX 0x2u
#define MODE_START_TX 0x2000u
#define STATUS_TX_DONE 0x1u
#define STATUS_TX_NO_BUFFER 0x4u
#define STATUS_RX_DONE 0x40u
#define STATUS_RX_NO_BUFFER 0x80u
#define STATUS_SYSTEM_ERROR 0x2000u
#define STATE_RX_WAITING (3u << 17)
#define STATE_TX_SUSPENDED (6u << 20)

#define OWN 0x80000000u
#define TX_INTERRUPT 0x80000000u
#define END_OF_RING 0x02000000u
#define RX_FIRST 0x200u
#define RX_LAST 0x100u
#define SIZE_MASK 0x7ffu
#define DESC_SIZE 16
#define RING_PASS 256		/* descriptors one poll demand may send */

/* Descriptor words as the little-endian controller sees them. */
static u32 word_at(const u8 *desc, int word)
{
	return kh_le_word(desc + 4 * word);
}

static void set_word(u8 *desc, int word, u32 value)
{
	kh_set_le_word(desc + 4 * word, value);
}

static u8 *descriptor(u32 bus)
{
	return kh_bus_to_cpu(bus, DESC_SIZE);
}

static u32 next_descriptor(u32 current, u32 base, u32 control)
{
	return control & END_OF_RING ? base : current + DESC_SIZE;
}

/*
 * A process runs while its start bit is set, and, on a controller that
 * refuses to stop, on after the bit is cleared.
 */
static int rx_on(const struct kh_dma *dma)
{
	return dma->csr6 & MODE_START_RX || dma->rx_held;
}

static int tx_on(const struct kh_dma *dma)
{
	return dma->csr6 & MODE_START_TX || dma->tx_held;
}

/* Without bus mastering the controller reaches no memory. */
static int rx_moves(const struct kh_board *board)
{
	return board->pdev.kh_master && rx_on(&board->dma);
}

static int tx_moves(const struct kh_board *board)
{
	return board->pdev.kh_master && tx_on(&board->dma);
}

/*
 * Descriptor ownership as the controller sees it.  Stores between two
 * points that order them (a barrier, a register access) may reach the
 * controller in any order; the rings are compared with what it saw at
 * the last such point.  While a process runs, a descriptor is its own
 * from the group of stores that sets OWN on, and the host must store
 * the other words in an earlier group and nothing more until the
 * controller gives the descriptor back.
 */
static unsigned int ring_bytes(const struct kh_ring *ring)
{
	return ring->count * DESC_SIZE;
}

static void ring_observe(struct kh_dma *dma, struct kh_ring *ring, u32 base,
			 int on, const char *name)
{
	u8 *memory = kh_bus_to_cpu(base, ring_bytes(ring));
	int i;

	if (!memory) {
		ring->base = 0;
		return;
	}
	if (base != ring->base || on != ring->on) {
		/* It takes the ring up, or lets it go, as it stands. */
		memcpy(ring->seen, memory, ring_bytes(ring));
		memcpy(ring->stored, memory, ring_bytes(ring));
		for (i = 0; i < ring->count; i++)
			ring->owned[i] = on && word_at(memory + i * DESC_SIZE, 0) & OWN;
		ring->base = base;
		ring->on = on;
		return;
	}
	if (!memcmp(ring->stored, memory, ring_bytes(ring)))
		return;
	for (i = 0; i < ring->count; i++) {
		u8 *now = memory + i * DESC_SIZE;
		u8 *stored = ring->stored + i * DESC_SIZE;

		if (!memcmp(now, stored, DESC_SIZE))
			continue;
		if (on && ring->owned[i]) {
			/* The controller goes on with what it has. */
			fprintf(stderr, "model: %s descriptor %d written while "
				"the controller owns it\n", name, i);
			dma->owned_writes++;
			memcpy(stored, now, DESC_SIZE);
			continue;
		}
		if (on && word_at(now, 0) & OWN) {
			if (memcmp(now + 4, stored + 4, DESC_SIZE - 4)) {
				fprintf(stderr, "model: %s descriptor %d handed "
					"over in one group with its other words\n",
					name, i);
				dma->order_faults++;
			}
			ring->owned[i] = 1;
		}
		memcpy(stored, now, DESC_SIZE);
		memcpy(ring->seen + i * DESC_SIZE, now, DESC_SIZE);
	}
}

/* The engine's own write of word 0 gives the descriptor back. */
static void engine_wrote(struct kh_ring *ring, u32 desc)
{
	int i = (desc - ring->base) / DESC_SIZE;

	if (!ring->base || desc < ring->base || i >= ring->count)
		return;
	memcpy(ring->seen + i * DESC_SIZE, descriptor(desc), DESC_SIZE);
	memcpy(ring->stored + i * DESC_SIZE, descriptor(desc), DESC_SIZE);
	ring->owned[i] = 0;
}

static void reset(struct kh_dma *dma)
{
	if (!dma->reset_refused)
		dma->rx_held = dma->tx_held = 0;
	dma->status = 0;
	dma->csr6 = dma->csr6_after_reset;
	dma->csr7 = 0;
	dma->rx_current = dma->rx_base;
	dma->tx_current = dma->tx_base;
	dma->resetting = dma->reset_reads;
	dma->rx_running_until_us = 0;
	dma->tx_running_until_us = 0;
	dma->resets++;
}

static struct kh_sent_frame *next_sent(struct kh_dma *dma)
{
	if (!dma->sent)
		dma->sent = calloc(KH_DMA_SENT_MAX, sizeof(*dma->sent));
	if (dma->sent_count == KH_DMA_SENT_MAX) {
		fprintf(stderr, "model: more than %d frames sent; clear them\n",
			KH_DMA_SENT_MAX);
		abort();
	}
	return &dma->sent[dma->sent_count++];
}

/* Appends size bytes at a bus address to the frame; 0 when unmapped. */
static int gather(struct kh_sent_frame *frame, u32 bus, unsigned int size)
{
	const u8 *bytes;

	if (!size)
		return 1;
	bytes = kh_bus_to_cpu(bus, size);
	if (!bytes || frame->len + size > sizeof(frame->bytes))
		return 0;
	memcpy(frame->bytes + frame->len, bytes, size);
	frame->len += size;
	return 1;
}

/* Sends every descriptor the engine owns, from the current one on. */
static void transmit(struct kh_dma *dma, int max)
{
	int sent;

	for (sent = 0; sent < max; sent++) {
		u8 *desc = descriptor(dma->tx_current);
		struct kh_sent_frame *frame;
		u32 control;

		if (!desc) {
			dma->status |= STATUS_SYSTEM_ERROR;
			return;
		}
		if (!(word_at(desc, 0) & OWN)) {
			dma->status |= STATUS_TX_NO_BUFFER;
			return;
		}
		control = word_at(desc, 1);
		frame = next_sent(dma);
		frame->descriptor = (dma->tx_current - dma->tx_base) / DESC_SIZE;
		frame->len = 0;
		if (!gather(frame, word_at(desc, 2), control & SIZE_MASK) ||
		    !gather(frame, word_at(desc, 3), (control >> 11) & SIZE_MASK)) {
			dma->sent_count--;
			dma->status |= STATUS_SYSTEM_ERROR;
			return;
		}
		set_word(desc, 0, dma->tx_done_status & ~OWN);
		engine_wrote(&dma->tx_ring, dma->tx_current);
		if (control & TX_INTERRUPT)
			dma->status |= STATUS_TX_DONE;
		dma->tx_current = next_descriptor(dma->tx_current, dma->tx_base,
						  control);
	}
}

void kh_dma_tx_release(struct kh_board *board, int max)
{
	kh_dma_observe();
	if (tx_moves(board))
		transmit(&board->dma, max);
}

void kh_dma_sent_clear(struct kh_board *board)
{
	board->dma.sent_count = 0;
}

static int receive(struct kh_board *board, const u8 *frame, unsigned int len,
		   unsigned int frame_len)
{
	struct kh_dma *dma = &board->dma;
	unsigned int done = 0;
	int first = -1;

	do {
		u8 *desc = descriptor(dma->rx_current);
		unsigned int size, part;
		u32 status;
		u8 *buffer;

		if (!rx_moves(board) || !desc) {
			dma->rx_dropped++;
			return -1;
		}
		if (!(word_at(desc, 0) & OWN)) {
			if (first >= 0) {
				fprintf(stderr, "model: no descriptor for the rest "
					"of a %u-byte frame\n", len);
				abort();
			}
			dma->status |= STATUS_RX_NO_BUFFER;
			dma->rx_dropped++;
			return -1;
		}
		size = word_at(desc, 1) & SIZE_MASK;
		part = len - done < size ? len - done : size;
		buffer = kh_bus_to_cpu(word_at(desc, 2), size);
		if (!buffer || !size) {
			/* Nothing answers at that address: a master abort. */
			dma->status |= STATUS_SYSTEM_ERROR;
			dma->rx_dropped++;
			return -1;
		}
		memcpy(buffer, frame + done, part);
		done += part;
		/* The CRC, where it fits; the driver never reads it. */
		memset(buffer + part, 0xCC, size - part < 4 ? size - part : 4);

		status = first < 0 ? RX_FIRST : 0;
		if (done == len)
			status |= RX_LAST | dma->rx_error_status |
				  (frame_len ? frame_len : len + 4) << 16;
		else
			status |= done << 16;	/* so far, in this model */
		if (first < 0)
			first = (dma->rx_current - dma->rx_base) / DESC_SIZE;
		set_word(desc, 0, status);
		engine_wrote(&dma->rx_ring, dma->rx_current);
		dma->rx_current = next_descriptor(dma->rx_current, dma->rx_base,
						  word_at(desc, 1));
	} while (done < len);
	dma->rx_error_status = 0;
	dma->status |= STATUS_RX_DONE;
	return first;
}

void kh_dma_observe(void)
{
	static const u8 wire_frame[60];
	struct kh_board *board;
	int n;

	for (n = 0; (board = kh_board_at(n)); n++) {
		struct kh_dma *dma = &board->dma;

		dma->rx_ring.count = KH_DMA_RX_DESCS;
		dma->tx_ring.count = KH_DMA_TX_DESCS;
		ring_observe(dma, &dma->rx_ring, dma->rx_base, rx_moves(board),
			     "receive");
		ring_observe(dma, &dma->tx_ring, dma->tx_base, tx_moves(board),
			     "transmit");
		if (dma->rx_runaway && !(dma->csr6 & MODE_START_RX) &&
		    rx_moves(board) &&
		    receive(board, wire_frame, sizeof(wire_frame), 0) >= 0) {
			fprintf(stderr, "model: a receiver told to stop wrote "
				"a frame\n");
			dma->runaway_frames++;
		}
	}
}

int kh_dma_receive(struct kh_board *board, const u8 *frame, unsigned int len,
		   unsigned int frame_len)
{
	kh_dma_observe();
	return receive(board, frame, len, frame_len);
}

/*
 * A process told to stop finishes the descriptor it is at, if it owns
 * it: the buffer at word `word` stays in use for stop_us more.  On a
 * controller that refuses to stop, it runs on (held).
 */
static void stopping(struct kh_dma *dma, u32 current, int word, u32 *bus,
		     unsigned int *size, unsigned long long *until, int *held)
{
	const u8 *desc = descriptor(current);

	if (dma->stop_refused) {
		*held = 1;
		return;
	}

	*until = kh_now_us() + dma->stop_us;
	*bus = 0;
	*size = 0;
	if (desc && word_at(desc, 0) & OWN) {
		*bus = word_at(desc, word);
		*size = (word_at(desc, 1) >> (word == 2 ? 0 : 11)) & SIZE_MASK;
	}
}

static int overlaps(u32 start, unsigned int length, dma_addr_t bus,
		    size_t size)
{
	return length && bus < start + length && start < bus + size;
}

static int busy(u32 busy_bus, unsigned int busy_size,
		unsigned long long until, dma_addr_t bus, size_t size)
{
	return kh_now_us() < until && overlaps(busy_bus, busy_size, bus, size);
}

/* A buffer of a descriptor that the controller owns, running. */
static int owned_buffer(const struct kh_ring *ring, dma_addr_t bus,
			size_t size)
{
	int i;

	if (!ring->on)
		return 0;
	for (i = 0; i < ring->count; i++) {
		const u8 *desc = ring->seen + i * DESC_SIZE;
		u32 control = word_at(desc, 1);

		if (ring->owned[i] &&
		    (overlaps(word_at(desc, 2), control & SIZE_MASK, bus, size) ||
		     overlaps(word_at(desc, 3), (control >> 11) & SIZE_MASK, bus,
			      size)))
			return 1;
	}
	return 0;
}

/* A buffer that a process still works on, or that an owned descriptor holds. */
static int uses_buffer(const struct kh_dma *dma, dma_addr_t bus, size_t size)
{
	return busy(dma->rx_busy_bus, dma->rx_busy_size,
		    dma->rx_running_until_us, bus, size) ||
	       busy(dma->tx_busy_bus, dma->tx_busy_size,
		    dma->tx_running_until_us, bus, size) ||
	       owned_buffer(&dma->rx_ring, bus, size) ||
	       owned_buffer(&dma->tx_ring, bus, size);
}

/* A ring whose process runs, or finishes its frame. */
static int uses_rings(const struct kh_dma *dma, dma_addr_t bus, size_t size)
{
	unsigned long long now = kh_now_us();

	return (overlaps(dma->rx_base, DESC_SIZE, bus, size) &&
		(rx_on(dma) || now < dma->rx_running_until_us)) ||
	       (overlaps(dma->tx_base, DESC_SIZE, bus, size) &&
		(tx_on(dma) || now < dma->tx_running_until_us));
}

static void given_back(dma_addr_t bus, size_t size,
		       int (*uses)(const struct kh_dma *, dma_addr_t, size_t),
		       const char *what)
{
	struct kh_board *board;
	int i;

	kh_dma_observe();
	for (i = 0; (board = kh_board_at(i)); i++)
		if (board->pdev.kh_master && uses(&board->dma, bus, size)) {
			fprintf(stderr, "model: %s at %08x given back while the "
				"controller still uses it\n", what, bus);
			board->dma.unmapped_in_use++;
		}
}

void kh_dma_unmapping(dma_addr_t bus, size_t size)
{
	given_back(bus, size, uses_buffer, "buffer");
}

void kh_dma_freeing(dma_addr_t bus, size_t size)
{
	given_back(bus, size, uses_rings, "descriptor block");
}

int kh_dma_irq_asserted(const struct kh_board *board)
{
	return (board->dma.status & board->dma.csr7) != 0;
}

int kh_dma_read(struct kh_board *board, unsigned int offset, u32 *value)
{
	struct kh_dma *dma = &board->dma;

	switch (offset) {
	case REG_CSR0:
		*value = board->regs[0];
		if (dma->resetting) {
			dma->resetting--;
			*value |= BUS_RESET;
		}
		return 1;
	case REG_CSR1:
	case REG_CSR2:
		*value = 0;
		return 1;
	case REG_CSR3:
		*value = dma->rx_base;
		return 1;
	case REG_CSR4:
		*value = dma->tx_base;
		return 1;
	case REG_CSR5:
		*value = dma->status;
		if (rx_on(dma) || kh_now_us() < dma->rx_running_until_us)
			*value |= STATE_RX_WAITING;
		if (tx_on(dma) || kh_now_us() < dma->tx_running_until_us)
			*value |= STATE_TX_SUSPENDED;
		return 1;
	case REG_CSR6:
		*value = dma->csr6;
		return 1;
	case REG_CSR7:
		*value = dma->csr7;
		return 1;
	case REG_CSR21:
		*value = dma->tx_current;
		return 1;
	case REG_CSR22:
		*value = dma->rx_current;
		return 1;
	}
	return 0;
}

int kh_dma_write(struct kh_board *board, unsigned int offset, u32 value)
{
	struct kh_dma *dma = &board->dma;
	u32 running;

	switch (offset) {
	case REG_CSR0:
		board->regs[0] = value & ~BUS_RESET;
		if (value & BUS_RESET)
			reset(dma);
		return 1;
	case REG_CSR1:
		dma->poll_demands++;
		if (tx_moves(board) && !dma->tx_hold)
			transmit(dma, RING_PASS);
		return 1;
	case REG_CSR2:
		return 1;
	case REG_CSR3:
		dma->rx_base = dma->rx_current = value;
		return 1;
	case REG_CSR4:
		dma->tx_base = dma->tx_current = value;
		return 1;
	case REG_CSR5:
		dma->status &= ~value;
		dma->status |= dma->late_status;
		dma->late_status = 0;
		return 1;
	case REG_CSR6:
		running = dma->csr6 & (MODE_START_RX | MODE_START_TX);
		dma->csr6 = value;
		if (running & ~value & MODE_START_RX)
			stopping(dma, dma->rx_current, 2, &dma->rx_busy_bus,
				 &dma->rx_busy_size, &dma->rx_running_until_us,
				 &dma->rx_held);
		if (running & ~value & MODE_START_TX)
			stopping(dma, dma->tx_current, 3, &dma->tx_busy_bus,
				 &dma->tx_busy_size, &dma->tx_running_until_us,
				 &dma->tx_held);
		if (value & MODE_START_TX && !(running & MODE_START_TX) &&
		    tx_moves(board) && !dma->tx_hold)
			transmit(dma, RING_PASS);
		return 1;
	case REG_CSR7:
		dma->csr7 = value;
		return 1;
	case REG_CSR21:
	case REG_CSR22:
		return 1;
	}
	return 0;
}

void kh_dma_free(struct kh_board *board)
{
	free(board->dma.sent);
	board->dma.sent = NULL;
}
