/*
 * The board model: register window storage, the MII management bus on
 * CSR9, eight PHYs and the switch's register banks.
 */
#include <stdlib.h>
#include <board_model.h>

#define CSR9_OFFSET 0x48
#define PAR0_OFFSET 0xA4
#define PAR1_OFFSET 0xA8
#define MDC 0x10000u
#define MDO 0x20000u
#define READ_MODE 0x40000u
#define MDI 0x80000u

#define BMCR_RESET_BIT 0x8000
#define BMCR_POWER_DOWN 0x0800
#define BMSR_LINK 0x0004
#define BMSR_AN_DONE 0x0020
#define PHY_BMCR_DEFAULT 0x3100		/* autonegotiation, 100 Mbit/s, full */
#define PHY_BMSR_ABILITIES 0x7809	/* 10/100 half/full, autoneg, ext */
#define PHY_ADVERTISE_DEFAULT 0x01E1
#define PHY_RESET_US_DEFAULT 300

/* Every board ever made, so that a window address finds its board. */
static struct kh_board *boards[1024];

static void phy_power_on_defaults(struct kh_phy *phy)
{
	phy->regs[0] = PHY_BMCR_DEFAULT;
	phy->regs[2] = 0x0243;
	phy->regs[3] = 0x0D80;
	phy->regs[4] = PHY_ADVERTISE_DEFAULT;
}

struct kh_board *kh_board_new(const u8 station[6], u8 irq)
{
	struct kh_board *board = calloc(1, sizeof(*board));
	size_t i;
	int p;

	board->pdev.vendor = 0x1317;
	board->pdev.device = 0x0985;
	board->pdev.config[0x00] = 0x17;
	board->pdev.config[0x01] = 0x13;
	board->pdev.config[0x02] = 0x85;
	board->pdev.config[0x03] = 0x09;
	/*
	 * The interrupt-line byte holds the firmware's number for the line,
	 * which on PowerPC is generally not the kernel's.
	 */
	board->pdev.config[0x3C] = irq + 0x40;
	board->pdev.irq = irq;
	board->pdev.kh_bar_len[1] = KH_WINDOW_SIZE;
	board->pdev.kh_board = board;
	board->regs[PAR0_OFFSET / 4] = station[0] | station[1] << 8 |
				       station[2] << 16 | (u32)station[3] << 24;
	board->regs[PAR1_OFFSET / 4] = station[4] | station[5] << 8;
	board->bus.out = 1;
	for (p = 0; p < KH_PHYS; p++) {
		phy_power_on_defaults(&board->phy[p]);
		board->phy[p].reset_us = PHY_RESET_US_DEFAULT;
	}
	for (i = 0; i < ARRAY_SIZE(boards); i++)
		if (!boards[i]) {
			boards[i] = board;
			break;
		}
	return board;
}

void kh_board_free(struct kh_board *board)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(boards); i++)
		if (boards[i] == board)
			boards[i] = NULL;
	free(board->frames);
	kh_dma_free(board);
	free(board);
}

struct kh_board *kh_board_of_window(const void *addr, unsigned int *offset)
{
	const unsigned char *p = addr;
	size_t i;

	for (i = 0; i < ARRAY_SIZE(boards); i++) {
		struct kh_board *board = boards[i];

		if (board && p >= board->window &&
		    p < board->window + KH_WINDOW_SIZE) {
			*offset = p - board->window;
			return board;
		}
	}
	return NULL;
}

struct kh_board *kh_board_at(int n)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(boards); i++)
		if (boards[i] && !n--)
			return boards[i];
	return NULL;
}

u16 *kh_switch_reg(struct kh_board *board, int bank, int reg)
{
	return &board->bank[bank - KH_BANK_A][reg];
}

void kh_mdio_frames_clear(struct kh_board *board)
{
	board->frame_count = 0;
}

static void log_frame(struct kh_board *board, enum kh_mdio_op op, int phy,
		      int reg, u16 value)
{
	struct kh_mdio_frame *frame;

	if (board->frame_count == board->frame_capacity) {
		board->frame_capacity = board->frame_capacity * 2 + 64;
		board->frames = realloc(board->frames, board->frame_capacity *
					sizeof(*board->frames));
	}
	frame = &board->frames[board->frame_count++];
	frame->op = op;
	frame->phy = phy;
	frame->reg = reg;
	frame->value = value;
	frame->preamble = board->bus.preamble;
	frame->end_us = kh_now_us();
}

/* PHY registers as the PHY shows them now. */
static u16 phy_read(struct kh_phy *phy, int reg)
{
	int resetting;

	if (phy->regs[0] & BMCR_RESET_BIT && phy->reset_us != KH_PHY_RESET_NEVER &&
	    kh_now_us() >= phy->reset_done_us)
		phy->regs[0] &= ~BMCR_RESET_BIT;
	resetting = phy->regs[0] & BMCR_RESET_BIT;

	switch (reg) {
	case 1: {
		u16 status = PHY_BMSR_ABILITIES;
		int up = phy->link && !resetting &&
			 !(phy->regs[0] & BMCR_POWER_DOWN);

		if (up)
			status |= BMSR_LINK | BMSR_AN_DONE;
		return status;
	}
	case 5:
		return phy->link ? phy->partner : 0;
	default:
		return phy->regs[reg];
	}
}

static void phy_write(struct kh_phy *phy, int reg, u16 value)
{
	if (reg == 0 && value & BMCR_RESET_BIT) {
		/* A reset brings back the power-on values, powered up. */
		phy_power_on_defaults(phy);
		phy->regs[0] |= BMCR_RESET_BIT;
		phy->reset_done_us = kh_now_us() + phy->reset_us;
		phy->resets++;
		return;
	}
	if (reg == 1 || reg == 2 || reg == 3 || reg == 5)
		return;		/* read-only */
	phy->regs[reg] = value;
}

/* Which device answers an address: a PHY, a switch bank, or nothing. */
static int device_read(struct kh_board *board, int phy, int reg, u16 *value)
{
	if (phy < KH_PHYS) {
		*value = phy_read(&board->phy[phy], reg);
		return 1;
	}
	if (phy == KH_BANK_A || phy == KH_BANK_B) {
		*value = *kh_switch_reg(board, phy, reg);
		return 1;
	}
	return 0;
}

static void device_write(struct kh_board *board, int phy, int reg, u16 value)
{
	if (phy < KH_PHYS)
		phy_write(&board->phy[phy], reg, value);
	else if (phy == KH_BANK_A || phy == KH_BANK_B)
		*kh_switch_reg(board, phy, reg) = value;
}

static void bus_idle(struct kh_mdio_bus *bus)
{
	bus->state = KH_MDIO_IDLE;
	bus->ones = 0;
	bus->out = 1;
}

/*
 * One rising edge of MDC with the line at `line`.  A frame is at least 32
 * ones, start 01, opcode (10 read, 01 write), five PHY and five register
 * bits; then a write carries turnaround 10 and 16 data bits from the
 * controller, while for a read the device leaves the first turnaround
 * bit to the pull-up, drives the second 0 and then the 16 data bits, each
 * put on the line after the edge before the one that samples it.
 */
static void bus_edge(struct kh_board *board, int line)
{
	struct kh_mdio_bus *bus = &board->bus;

	switch (bus->state) {
	case KH_MDIO_IDLE:
		if (line) {
			bus->ones++;
		} else if (bus->ones >= 32) {
			bus->preamble = bus->ones;
			bus->state = KH_MDIO_START;
		} else {
			bus->ones = 0;
		}
		break;
	case KH_MDIO_START:
		if (!line) {
			bus_idle(bus);
			break;
		}
		bus->state = KH_MDIO_HEADER;
		bus->shift = 0;
		bus->bits = 0;
		break;
	case KH_MDIO_HEADER:
		bus->shift = bus->shift << 1 | line;
		if (++bus->bits < 12)
			break;
		bus->op = bus->shift >> 10;
		bus->phy = (bus->shift >> 5) & 0x1f;
		bus->reg = bus->shift & 0x1f;
		bus->shift = 0;
		bus->bits = 0;
		if (bus->op == 2) {
			u16 value = 0xffff;

			if (!device_read(board, bus->phy, bus->reg, &value))
				value = 0xffff;	/* nobody drives: pull-up */
			bus->out_value = value;
			bus->out_edges = 0;
			bus->state = KH_MDIO_READ_OUT;
			bus->out = 1;
			log_frame(board, KH_MDIO_READ, bus->phy, bus->reg, value);
		} else if (bus->op == 1) {
			bus->state = KH_MDIO_WRITE_DATA;
		} else {
			bus_idle(bus);
		}
		break;
	case KH_MDIO_WRITE_DATA:
		bus->shift = bus->shift << 1 | line;
		if (++bus->bits < 18)
			break;
		if ((bus->shift >> 16) == 2) {
			device_write(board, bus->phy, bus->reg, bus->shift & 0xffff);
			log_frame(board, KH_MDIO_WRITE, bus->phy, bus->reg,
				  bus->shift & 0xffff);
		}
		bus_idle(bus);
		break;
	case KH_MDIO_READ_OUT: {
		int present = bus->phy < KH_PHYS || bus->phy == KH_BANK_A ||
			      bus->phy == KH_BANK_B;

		bus->out_edges++;
		if (bus->out_edges == 1)
			bus->out = present ? 0 : 1;
		else if (bus->out_edges <= 17)
			bus->out = (bus->out_value >> (17 - bus->out_edges)) & 1;
		else
			bus_idle(bus);
		break;
	}
	}
}

int kh_mdio_line(const struct kh_board *board)
{
	if (board->csr9 & READ_MODE)
		return board->bus.out;
	return !!(board->csr9 & MDO);
}

static void csr9_write(struct kh_board *board, u32 value)
{
	u32 before = board->csr9;

	board->csr9_writes++;
	if (value & ~(MDC | MDO | READ_MODE))
		board->csr9_stray++;
	if (!kh_irqs_disabled())
		board->csr9_irqs_on++;
	board->csr9 = value;
	if (!(before & MDC) && (value & MDC)) {
		board->cycles++;
		bus_edge(board, kh_mdio_line(board));
	}
}

u32 kh_window_read(struct kh_board *board, unsigned int offset)
{
	u32 value;

	if (offset >= KH_WINDOW_SIZE || offset % 4) {
		board->window_faults++;
		return 0xffffffff;
	}
	if (offset == CSR9_OFFSET)
		return kh_mdio_line(board) ? MDI : 0;
	if (kh_dma_read(board, offset, &value))
		return value;
	return board->regs[offset / 4];
}

void kh_window_write(struct kh_board *board, unsigned int offset, u32 value)
{
	board->writes++;
	if (offset >= KH_WINDOW_SIZE || offset % 4) {
		board->window_faults++;
		return;
	}
	if (offset == CSR9_OFFSET) {
		csr9_write(board, value);
		return;
	}
	if (kh_dma_write(board, offset, value))
		return;
	board->regs[offset / 4] = value;
}
