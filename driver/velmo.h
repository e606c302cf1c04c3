/* SPDX-License-Identifier: GPL-2.0 */
/*
 * velmo: PCI Ethernet controller with an eight-port IC Plus switch behind
 * its MAC.  One main device owns the controller; one port device stands
 * for each switch port.
 *
 * In the order of the hardware: the register offsets, their bits
 * register by register, the devices behind the MDIO bus, descriptors
 * and switch tags; then the driver's records and its prototypes by file.
 */
#ifndef VELMO_H
#define VELMO_H

#include <linux/types.h>
#include <linux/version.h>
#include <linux/pci.h>
#include <linux/netdevice.h>
#include <linux/mii.h>
#include <linux/interrupt.h>
#include <linux/spinlock.h>
#include <linux/workqueue.h>

/* The board on the PCI bus. */
#define VELMO_DRV_NAME		"velmo"
#define VELMO_PCI_VENDOR	0x1317
#define VELMO_PCI_DEVICE	0x0985

/* The register window: PCI BAR 1, 256 bytes of 32-bit registers. */
#define VELMO_BAR		1
#define VELMO_WINDOW_SIZE	256

/* Controller registers, byte offsets in the window. */
enum velmo_offsets {
	CSR0 = 0x00, CSR1 = 0x08, CSR2 = 0x10, CSR3 = 0x18, CSR4 = 0x20,
	CSR5 = 0x28, CSR6 = 0x30, CSR7 = 0x38, CSR8 = 0x40, CSR9 = 0x48,
	CSR10 = 0x50, CSR11 = 0x58, CSR12 = 0x60, CSR13 = 0x68,
	CSR14 = 0x70, CSR15 = 0x78, CSR16 = 0x80, CSR17 = 0x84,
	CSR18 = 0x88, CSR19 = 0x8C, CSR20 = 0x90, CSR21 = 0x94,
	CSR22 = 0x98, CSR23 = 0x9C, CSR24 = 0xA0,
	PAR0 = 0xA4, PAR1 = 0xA8, MAR0 = 0xAC, MAR1 = 0xB0,
	CSR29 = 0xB4, CSR30 = 0xB8, OMR = 0xFC,
};

/* CSR0 bus mode: the software reset, which clears itself. */
#define CSR0_RESET		0x00000001
#define VELMO_RESET_WAITS	99
#define VELMO_RESET_WAIT_US	100

/* CSR5 status bits; CSR7 enables them with the same layout. */
#define CSR5_TX_DONE		0x00000001
#define CSR5_TX_STOPPED		0x00000002
#define CSR5_TX_JABBER		0x00000008
#define CSR5_TX_UNDERFLOW	0x00000020
#define CSR5_RX_DONE		0x00000040
#define CSR5_RX_NO_BUFFER	0x00000080
#define CSR5_RX_STOPPED		0x00000100
#define CSR5_RX_WATCHDOG	0x00000200	/* receive watchdog timeout */
#define CSR5_TIMER		0x00000800	/* general-purpose timer */
#define CSR5_SYSTEM_ERROR	0x00002000
#define CSR5_ABNORMAL_SUMMARY	0x00008000
#define CSR5_NORMAL_SUMMARY	0x00010000
#define CSR5_ERROR_CODE_SHIFT	23
#define CSR5_ERROR_CODE_MASK	0x7
#define CSR5_RX_STATE		0x000E0000	/* 0: stopped */
#define CSR5_TX_STATE		0x00700000	/* 0: stopped */
/* A frame on the wire is finished first: 1.2 ms at 10 Mbit/s. */
#define VELMO_STOP_WAITS	130
#define VELMO_STOP_WAIT_US	10

/* CSR6 operation mode. */
#define CSR6_START_RX		0x00000002
#define CSR6_PROMISCUOUS	0x00000040
#define CSR6_ALL_MULTICAST	0x00000080
#define CSR6_START_TX		0x00002000
#define CSR6_THRESHOLD		0x0000C000
#define CSR6_THRESHOLD_STEP	0x00004000
#define CSR6_STORE_FORWARD	0x00200000

/*
 * CSR7 values: the work bits are what the poll does; while a poll is
 * pending only the others stay enabled.
 */
#define VELMO_INTR_WORK		(CSR5_TX_DONE | CSR5_TX_STOPPED | \
				 CSR5_RX_DONE | CSR5_RX_NO_BUFFER | \
				 CSR5_RX_STOPPED)
#define VELMO_INTR_POLLING	(CSR5_TX_JABBER | CSR5_TX_UNDERFLOW | \
				 CSR5_RX_WATCHDOG | CSR5_TIMER | \
				 CSR5_SYSTEM_ERROR | CSR5_ABNORMAL_SUMMARY | \
				 CSR5_NORMAL_SUMMARY)
#define VELMO_INTR_ALL		(VELMO_INTR_WORK | VELMO_INTR_POLLING)

/*
 * CSR9 bits: the MII management lines, toggled by hand.  Every word
 * written during a bus transaction has all other bits 0.
 */
#define MDIO_MDC		0x10000	/* management clock */
#define MDIO_MDO		0x20000	/* data driven while in write mode */
#define MDIO_READ_MODE		0x40000	/* release MDIO and listen */
#define MDIO_MDI		0x80000	/* level of the MDIO line (read) */

#define MDIO_PREAMBLE_BITS	33
/* Two more ones, start 01, read 10, then the PHY and register numbers. */
#define MDIO_READ_COMMAND	0xD800
#define MDIO_READ_COMMAND_BITS	16
/* Turnaround (2), data (16) and one idle sample. */
#define MDIO_READ_CYCLES	19
/* Start 01, write 01, turnaround 10; PHY at 23, register at 18. */
#define MDIO_WRITE_COMMAND	0x50020000
#define MDIO_WRITE_COMMAND_BITS	32
#define MDIO_WRITE_IDLE_CYCLES	2
#define MDIO_READ_PHY_SHIFT	5
#define MDIO_WRITE_PHY_SHIFT	23
#define MDIO_WRITE_REG_SHIFT	18
#define MDIO_ADDR_MASK		0x1f	/* PHY addresses: 5 bits */
#define MDIO_REG_MASK		0x1f	/* register numbers: 5 bits */
#define MDIO_REGS		32	/* registers at each address */
#define MDIO_DATA_MASK		0xffff

/* CSR15, CSR18 and OMR: the bits that the open sets. */
#define CSR15_OPEN_BITS		0x10000000
#define CSR18_OPEN_BITS		0x21
#define OMR_MODE_MASK		0x7
#define OMR_MODE		0x4

/*
 * Behind the MDIO bus: the port PHYs at addresses 0-7, and the switch's
 * two register banks.
 */
#define PHY_RESET_READS		100
#define PHY_RESET_WAIT_US	1000

#define SWITCH_BANK_A		30
#define SWITCH_BANK_B		31

/* Registers of the second bank. */
#define SW_FORWARD(port)	(port)	/* forwarding mask of a port */
#define SW_FORWARD_CPU		0x0100	/* the controller's switch port */
#define SW_FORWARD_MASK		0x01ff
#define SW_CPU_FORWARD		8
#define SW_PORT_CTRL		13	/* enables 15:8, last group 7:0 */
#define SW_PORT_ENABLE(port)	(0x100 << (port))
#define SW_GROUP_MASK		0x00ff
#define SW_PORT_CFG(port)	(26 + (port) / 2)	/* a byte per port */
#define SW_CFG_LANE_SHIFT(port)	(8 * ((port) % 2))	/* odd ports: 15:8 */
#define SW_CFG_LO_SHIFT		0
#define SW_CFG_HI_SHIFT		4
#define SW_CFG_FIELD		0x7

/* Descriptors: four little-endian words. */
struct velmo_desc {
	__le32 status;
	__le32 length;
	__le32 buffer1;
	__le32 buffer2;
};

/* Descriptor word 0 (status). */
#define DESC_OWN		0x80000000	/* the controller owns it */
#define RX_FRAME_LEN_SHIFT	16		/* with the CRC, 11 bits */
#define RX_FRAME_LEN_MASK	0x7ff
#define RX_CRC_LEN		4
#define RX_ERROR_SUMMARY	0x00008000
#define RX_FIRST_DESC		0x00000200	/* the frame starts here */
#define RX_LAST_DESC		0x00000100	/* and ends here */
#define TX_ERROR_SUMMARY	0x00008000
#define TX_COLLISIONS_SHIFT	3
#define TX_COLLISIONS_MASK	0xf

/* Descriptor word 1 (control and buffer sizes). */
#define DESC_END_OF_RING	0x02000000
#define TX_IRQ_ON_COMPLETION	0x80000000
#define TX_LAST_SEGMENT		0x40000000
#define TX_FIRST_SEGMENT	0x20000000
#define TX_BUF2_SHIFT		11
#define TX_TAG_LEN		16		/* buffer 1: the tag header */
#define TX_ADDRS_LEN		(2 * ETH_ALEN)	/* addresses, sent from the tag */
#define RX_BUF_SIZE		1636

/* The 16 bytes that precede a frame's type field on the way out. */
struct icplus_tag {
	u8 addrs[TX_ADDRS_LEN];
	u8 type;
	u8 egress;
	u8 zero;
	u8 source_port;
};

/* Switch tags: the byte after the addresses, and the receive tag. */
#define ICPLUS_TAG_TYPE		0x81
#define RX_TAG_PORTS		13		/* source port mask */
#define RX_TAG_MORE		14		/* FF FF: no further tag */
#define RX_TAG_NONE		0xFF
#define RX_TAG_LEN		4
/* The addresses, the tag and a type field: anything shorter is an error. */
#define RX_MIN_LEN		(ETH_HLEN + RX_TAG_LEN)

/* The coherent DMA block: receive ring, transmit ring, tag headers. */
#define RX_RING_SIZE		128
#define TX_RING_SIZE		256
#define VELMO_TX_RING_OFFSET	(RX_RING_SIZE * sizeof(struct velmo_desc))
#define VELMO_TAG_HDRS_OFFSET	(VELMO_TX_RING_OFFSET + \
				 TX_RING_SIZE * sizeof(struct velmo_desc))
#define VELMO_DMA_SIZE		(VELMO_TAG_HDRS_OFFSET + \
				 TX_RING_SIZE * sizeof(struct icplus_tag))
#define RX_RING_MASK		(RX_RING_SIZE - 1)
#define TX_RING_MASK		(TX_RING_SIZE - 1)
/* Ring index of a free-running count; the counts wrap at 2^32. */
#define VELMO_RX_INDEX(count)	((count) & RX_RING_MASK)
#define VELMO_TX_INDEX(count)	((count) & TX_RING_MASK)

/* Private ioctls; the buffer is a value and a word echoed unchanged. */
#define VELMO_IOC_VERSION	(SIOCDEVPRIVATE + 0)
#define VELMO_IOC_BOARD		(SIOCDEVPRIVATE + 1)
#define ICPLUS_IOC_CFG_HI	(SIOCDEVPRIVATE + 2)
#define ICPLUS_IOC_CFG_LO	(SIOCDEVPRIVATE + 3)
#define ICPLUS_IOC_ISOLATION	(SIOCDEVPRIVATE + 4)
#define VELMO_IOC_LAST		(SIOCDEVPRIVATE + 14)
#define VELMO_IOCTL_VERSION	2

struct velmo_ioctl_data {
	u32 value;
	u32 echo;
};

/* The devices: one main device per board, and a port device per port. */
#define VELMO_PORTS		8
#define VELMO_GROUPS		3
#define VELMO_NAPI_WEIGHT	64
#define VELMO_MAIN_MTU		1500
#define ICPLUS_MIN_MTU		68
#define ICPLUS_MAX_MTU		1526
#define ICPLUS_TX_TIMEOUT	100	/* jiffies */
/* A port's queue stops above 31 pending descriptors, wakes at 31. */
#define ICPLUS_TX_PENDING_MAX	31

/* The main device's address: 00:78:78:78:78:78 plus the device count. */
#define VELMO_MAIN_ADDR_BYTE	0x78

struct velmo_slot {
	struct sk_buff *skb;
	dma_addr_t mapping;
};

struct icplus_port;

/* The main device's private area, one per board. */
struct velmo_priv {
	u32 board_index;
	struct velmo_desc *rx_ring;
	struct velmo_desc *tx_ring;
	dma_addr_t ring_dma;
	dma_addr_t tx_ring_dma;
	struct velmo_slot tx_slots[TX_RING_SIZE];
	struct velmo_slot rx_slots[RX_RING_SIZE];
	struct icplus_tag *tag_hdrs;
	dma_addr_t tag_hdrs_dma;
	u32 rx_head;
	/*
	 * Free-running count of receive descriptors refilled: the slots
	 * from rx_dirty up to rx_head hold no buffer, every other one does.
	 */
	u32 rx_dirty;
	u32 tx_head;
	u32 tx_tail;
	u32 csr6;
	/*
	 * Transmit, open, stop and the poll's transmit reclaim are
	 * serialised on the lock: frames are queued only while the
	 * controller runs on posted rings (started), and a port's pending
	 * count and queue change under it.  The poll runs only while NAPI
	 * is enabled, from the open to the stop.
	 */
	spinlock_t lock;
	bool started;
	/* A port's watchdog restarts the board from here, under RTNL. */
	struct work_struct restart_work;
	struct pci_dev *pdev;
	void __iomem *ioaddr;
	struct net_device *dev;
	struct napi_struct napi;
	u32 group_members[VELMO_GROUPS];
	u32 link100_mask;
	u32 link10_mask;
	struct icplus_port *ports[VELMO_PORTS];
	int open_ports;
};

/* Each port device's private area. */
struct icplus_port {
	struct velmo_priv *priv;
	struct net_device *dev;
	struct net_device_stats stats;
	struct mii_if_info mii;
	int isolation;
	u32 cfg_hi;
	u32 cfg_lo;
	int isolation_cfg;
	int index;
	int tx_pending;
	int last_link;
};

/* velmo_main.c */
extern const struct net_device_ops velmo_netdev_ops;
extern const struct net_device_ops icplus_netdev_ops;
void velmo_setup(struct net_device *dev);
void velmo_set_hw_addr(struct net_device *dev, const u8 *addr);
struct icplus_port *velmo_find(struct velmo_priv *priv, int ifindex);

/* velmo_rings.c */
int velmo_open(struct net_device *dev);
int velmo_stop(struct net_device *dev);
void velmo_rx_refill(struct velmo_priv *priv);

/* velmo_interrupt.c */
irqreturn_t velmo_interrupt(int irq, void *dev_id);
int velmo_poll(struct napi_struct *napi, int budget);
void icplus_tx_given_back(struct icplus_port *port);

/* velmo_port.c */
int icplus_open(struct net_device *dev);
int icplus_stop(struct net_device *dev);
netdev_tx_t icplus_start_xmit(struct sk_buff *skb, struct net_device *dev);
int icplus_set_mac_address(struct net_device *dev, void *addr);
int icplus_change_mtu(struct net_device *dev, int new_mtu);
void icplus_tx_timeout(struct net_device *dev, unsigned int txqueue);
void velmo_restart(struct work_struct *work);
struct net_device_stats *icplus_get_stats(struct net_device *dev);

/* velmo_mdio.c */
int velmo_mdio_read(struct net_device *dev, int phy, int reg);
void velmo_mdio_write(struct net_device *dev, int phy, int reg, int value);
int icplus_mdio_read(struct net_device *dev, int phy, int reg);
void icplus_mdio_write(struct net_device *dev, int phy, int reg, int value);
void icplus_phy_reset(struct mii_if_info *mii);

/* velmo_switch.c */
void icplus_set_cfg_hi(struct icplus_port *port, u32 value);
void icplus_set_cfg_lo(struct icplus_port *port, u32 value);
void icplus_port_enable(struct icplus_port *port, int on);
int icplus_set_isolation(struct icplus_port *port, int group);
int icplus_ioctl(struct net_device *dev, struct ifreq *rq, int cmd);
int velmo_ioctl(struct net_device *dev, struct ifreq *rq, int cmd);
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
int icplus_siocdevprivate(struct net_device *dev, struct ifreq *rq,
			  void __user *data, int cmd);
int velmo_siocdevprivate(struct net_device *dev, struct ifreq *rq,
			 void __user *data, int cmd);
#endif

/* velmo_ethtool.c */
extern const struct ethtool_ops icplus_ethtool_ops;

#endif /* VELMO_H */
