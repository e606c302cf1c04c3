/*
 * A model of one board behind the register window: the PCI function, the
 * controller's registers (plain storage unless a register is modelled),
 * and CSR9 as a real MII management bus that decodes the bit-banged
 * frames and answers from eight PHYs and the switch's two register banks.
 *
 * Registers with behaviour of their own (the MDIO lines so far) are
 * handled in kh_window_read()/kh_window_write(); a new one gets its case
 * there and its state here.
 */
#ifndef BOARD_MODEL_H
#define BOARD_MODEL_H

#include <kernel_layer.h>
#include <model_dma.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KH_PHYS 8
#define KH_BANK_A 30
#define KH_BANK_B 31
#define KH_WINDOW_SIZE 256
#define KH_PHY_RESET_NEVER (~0u)

struct kh_phy {
	u16 regs[32];
	unsigned int reset_us;		/* how long a reset keeps BMCR bit 15 */
	unsigned long long reset_done_us;
	int link;			/* a partner is connected */
	u16 partner;			/* its abilities, shown in register 5 */
	int resets;			/* reset writes seen */
};

enum kh_mdio_op { KH_MDIO_READ, KH_MDIO_WRITE };

/* One decoded management frame. */
struct kh_mdio_frame {
	enum kh_mdio_op op;
	int phy;
	int reg;
	u16 value;			/* written, or driven onto the line */
	int preamble;			/* ones on the line before the start */
	unsigned long long end_us;
};

enum kh_mdio_state {
	KH_MDIO_IDLE,
	KH_MDIO_START,			/* saw the 0 of the start pattern */
	KH_MDIO_HEADER,			/* opcode, PHY and register bits */
	KH_MDIO_WRITE_DATA,		/* turnaround and 16 data bits */
	KH_MDIO_READ_OUT,		/* the device drives the line */
};

struct kh_mdio_bus {
	enum kh_mdio_state state;
	int ones;			/* ones on the line since the last frame */
	int preamble;
	u32 shift;
	int bits;
	int op;
	int phy;
	int reg;
	u16 out_value;
	int out_edges;			/* edges since the register bits */
	int out;			/* level the device drives; 1 = released */
};

struct kh_board {
	struct pci_dev pdev;
	u32 regs[KH_WINDOW_SIZE / 4];
	unsigned char window[KH_WINDOW_SIZE];	/* the mapping's address */
	int window_faults;		/* accesses outside or misaligned */
	unsigned long writes;		/* register writes of any kind */

	/* CSR9 and the bus behind it. */
	u32 csr9;			/* last word written */
	unsigned long csr9_writes;
	unsigned long csr9_stray;	/* writes with bits outside 18:16 */
	unsigned long csr9_irqs_on;	/* writes with interrupts enabled */
	unsigned long cycles;		/* rising edges of MDC */
	struct kh_mdio_bus bus;
	struct kh_phy phy[KH_PHYS];
	u16 bank[2][32];		/* MDIO addresses 30 and 31 */
	struct kh_mdio_frame *frames;
	int frame_count;
	int frame_capacity;

	struct kh_dma dma;		/* CSR0-CSR7, the rings (model_dma.c) */
};

/*
 * A board whose PAR0/PAR1 hold the station address, on the line that the
 * kernel numbers irq.
 */
struct kh_board *kh_board_new(const u8 station[6], u8 irq);
void kh_board_free(struct kh_board *board);
struct kh_board *kh_board_of_window(const void *addr, unsigned int *offset);
/* The boards that exist, from 0 on; NULL past the last. */
struct kh_board *kh_board_at(int n);

u32 kh_window_read(struct kh_board *board, unsigned int offset);
void kh_window_write(struct kh_board *board, unsigned int offset, u32 value);

u16 *kh_switch_reg(struct kh_board *board, int bank, int reg);
/* The state of the MDI line now, as a CSR9 read shows it. */
int kh_mdio_line(const struct kh_board *board);
void kh_mdio_frames_clear(struct kh_board *board);

#ifdef __cplusplus
}
#endif

#endif /* BOARD_MODEL_H */
