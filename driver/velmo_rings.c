// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: descriptor rings and the main device's open and stop.
 *
 * The main device owns the controller.  Its open resets and starts the
 * controller on freshly posted rings, writes the switch defaults and
 * brings every port back to its saved settings; its stop halts the
 * controller and gives every buffer back.
 *
 * Messages are printk without a level, the driver's convention: the
 * kernel's default level, and no level prefix in the text.
 */
#include <linux/kernel.h>
#include <linux/delay.h>
#include <linux/io.h>
#include <linux/mii.h>
#include <linux/netdevice.h>
#include <linux/pci.h>
#include <linux/skbuff.h>
#include <linux/spinlock.h>
#include <linux/dma-mapping.h>
#include <asm/barrier.h>
#include "velmo.h"

/*
 * Puts a fresh receive buffer on descriptor i and hands the descriptor
 * to the controller.  Without a buffer the descriptor stays with the
 * host.  Word 1 (size and end of ring) is the caller's.
 */
static bool velmo_rx_post(struct velmo_priv *priv, unsigned int i)
{
	struct velmo_desc *desc = &priv->rx_ring[i];
	struct velmo_slot *slot = &priv->rx_slots[i];
	struct sk_buff *skb;
	dma_addr_t mapping;

	skb = __netdev_alloc_skb(NULL, RX_BUF_SIZE, GFP_ATOMIC);
	if (!skb)
		goto no_buffer;
	mapping = dma_map_single(&priv->pdev->dev, skb->data, RX_BUF_SIZE,
				 DMA_FROM_DEVICE);
	if (dma_mapping_error(&priv->pdev->dev, mapping)) {
		consume_skb(skb);
		goto no_buffer;
	}
	slot->skb = skb;
	slot->mapping = mapping;
	desc->buffer1 = cpu_to_le32(mapping);
	/* The controller may take the descriptor as soon as it sees OWN. */
	dma_wmb();
	desc->status = cpu_to_le32(DESC_OWN);
	return true;

no_buffer:
	desc->status = 0;
	return false;
}

/*
 * Refills the emptied descriptors in ring order, up to the first that
 * gets no buffer.  The controller does not skip a descriptor that it
 * does not own, so the poll must not either: it never gets further
 * than a full ring ahead of the refill, and the descriptor that waits
 * for a buffer is the one the controller waits at.
 */
void velmo_rx_refill(struct velmo_priv *priv)
{
	while (priv->rx_dirty != priv->rx_head &&
	       velmo_rx_post(priv, VELMO_RX_INDEX(priv->rx_dirty)))
		priv->rx_dirty++;
}

/*
 * The software reset clears itself; the controller gets 99 looks 100 us
 * apart, and the open goes on whether or not it has finished.  The reset
 * also resets the bus mode, so the value from before goes back.
 */
static void velmo_reset_controller(void __iomem *ioaddr)
{
	u32 bus_mode = ioread32(ioaddr + CSR0);
	int waits;

	iowrite32(CSR0_RESET, ioaddr + CSR0);
	for (waits = 0; waits < VELMO_RESET_WAITS; waits++) {
		udelay(VELMO_RESET_WAIT_US);
		if (!(ioread32(ioaddr + CSR0) & CSR0_RESET))
			break;
	}
	iowrite32(bus_mode, ioaddr + CSR0);
}

/*
 * Registers that every open writes once, in this order.  Bank A is
 * written only here, with the vendor's start-up values, and so is bank
 * B's register 30: the driver uses no field of them, so they stay
 * numbers.  The other bank B rows start what the switch code changes
 * later: forwarding to the controller only, every port field 0, every
 * port disabled and no group joined.
 */
struct velmo_switch_default {
	u8 phy;
	u8 first;
	u8 last;
	u16 value;
};

static const struct velmo_switch_default velmo_switch_defaults[] = {
	{ SWITCH_BANK_A,  3, 11, 0xFFFF },
	{ SWITCH_BANK_A, 12, 12, 0x0100 },
	{ SWITCH_BANK_A, 13, 13, 0x0FF0 },
	{ SWITCH_BANK_A, 14, 29, 0x01FF },
	{ SWITCH_BANK_B, SW_FORWARD(0), SW_FORWARD(VELMO_PORTS - 1),
	  SW_FORWARD_CPU },
	{ SWITCH_BANK_B, SW_CPU_FORWARD, SW_CPU_FORWARD, SW_FORWARD_MASK },
	{ SWITCH_BANK_B, SW_PORT_CFG(0), SW_PORT_CFG(VELMO_PORTS - 1), 0x0000 },
	{ SWITCH_BANK_A, 30, 30, 0x0F00 },
	{ SWITCH_BANK_B, 30, 30, 0x4D00 },
	{ SWITCH_BANK_B, SW_PORT_CTRL, SW_PORT_CTRL, 0x0000 },
};

static void velmo_write_switch_defaults(struct net_device *dev)
{
	const struct velmo_switch_default *row;
	int value;
	int reg;
	int p;

	/* Bank A register 1: bits 10, 9 and 0 cleared, then bit 0 set. */
	value = velmo_mdio_read(dev, SWITCH_BANK_A, 1);
	velmo_mdio_write(dev, SWITCH_BANK_A, 1, (value & ~0x0601) | 0x0001);

	for (row = velmo_switch_defaults;
	     row < velmo_switch_defaults + ARRAY_SIZE(velmo_switch_defaults);
	     row++)
		for (reg = row->first; reg <= row->last; reg++)
			velmo_mdio_write(dev, row->phy, reg, row->value);

	/* Every port PHY powered down; running ports are reset below. */
	for (p = 0; p < VELMO_PORTS; p++)
		velmo_mdio_write(dev, p, MII_BMCR, BMCR_PDOWN);
}

/* The station address registers hold byte 0 in their lowest bits. */
static void velmo_write_station_address(void __iomem *ioaddr, const u8 *addr)
{
	iowrite32(addr[0] | addr[1] << 8 | addr[2] << 16 | (u32)addr[3] << 24,
		  ioaddr + PAR0);
	iowrite32(addr[4] | addr[5] << 8, ioaddr + PAR1);
	iowrite32(0, ioaddr + MAR0);
	iowrite32(0, ioaddr + MAR1);
}

/* Brings the ports back to their saved switch settings. */
static void velmo_restore_ports(struct velmo_priv *priv)
{
	struct icplus_port *port;
	int p;

	for (p = 0; p < VELMO_PORTS; p++) {
		port = priv->ports[p];
		if (!port)
			continue;
		port->isolation = 0;
		port->tx_pending = 0;
		port->last_link = 0;
	}
	memset(priv->group_members, 0, sizeof(priv->group_members));
	priv->link100_mask = 0;
	priv->link10_mask = 0;

	for (p = 0; p < VELMO_PORTS; p++) {
		port = priv->ports[p];
		if (!port)
			continue;
		icplus_set_cfg_hi(port, port->cfg_hi);
		icplus_set_cfg_lo(port, port->cfg_lo);
		icplus_set_isolation(port, port->isolation_cfg);
		netif_trans_update(port->dev);
		if (netif_running(port->dev)) {
			icplus_phy_reset(&port->mii);
			icplus_port_enable(port, 1);
			netif_tx_wake_queue(netdev_get_tx_queue(port->dev, 0));
		}
	}
}

/* Both processes report stopped in CSR5. */
static bool velmo_stopped(void __iomem *ioaddr)
{
	return !(ioread32(ioaddr + CSR5) & (CSR5_RX_STATE | CSR5_TX_STATE));
}

/*
 * After a reset: true when both processes stopped.  A controller that
 * runs on even then loses bus mastering: it can reach no memory any more.
 */
static bool velmo_reset_stopped(struct net_device *dev)
{
	struct velmo_priv *priv = netdev_priv(dev);

	if (velmo_stopped(priv->ioaddr))
		return true;
	printk("%s: controller runs on after a reset, bus mastering off\n",
	       dev->name);
	pci_clear_master(priv->pdev);
	return false;
}

/*
 * Masks every interrupt and stops both processes.  A process that is
 * in the middle of a frame finishes it first and may write its buffer
 * until CSR5 says it has stopped; the wait for that is bounded.  The
 * buffers and rings are given back after this, so a controller that
 * has not stopped by then is reset, and one that runs on even then
 * loses bus mastering: it can reach no memory any more.
 */
static void velmo_halt(struct net_device *dev)
{
	struct velmo_priv *priv = netdev_priv(dev);
	void __iomem *ioaddr = priv->ioaddr;
	int waits;

	/* Interrupts off first, then pending status acknowledged. */
	iowrite32(0, ioaddr + CSR7);
	iowrite32(VELMO_INTR_ALL, ioaddr + CSR5);
	iowrite32(ioread32(ioaddr + CSR6) & ~(CSR6_START_RX | CSR6_START_TX),
		  ioaddr + CSR6);

	for (waits = 0; waits < VELMO_STOP_WAITS; waits++) {
		if (velmo_stopped(ioaddr))
			return;
		udelay(VELMO_STOP_WAIT_US);
	}
	printk("%s: controller did not stop, CSR5 %08x\n", dev->name,
	       ioread32(ioaddr + CSR5));

	/* The reset stops both processes and masks every interrupt. */
	velmo_reset_controller(ioaddr);
	velmo_reset_stopped(dev);
}

/*
 * Gives back every buffer that a slot holds and clears the descriptors;
 * the controller has been halted and no poll runs.  Each frame counts
 * as sent for its port's queue, as in the reclaim and under the lock as
 * there: a port that stays up goes on, and drops what it sends until
 * the next open, rather than leave a stopped queue to a watchdog that
 * has nothing to restart.
 */
static void velmo_release_buffers(struct velmo_priv *priv)
{
	unsigned long flags;
	unsigned int i;

	for (i = 0; i < RX_RING_SIZE; i++) {
		struct velmo_slot *slot = &priv->rx_slots[i];
		struct sk_buff *skb = slot->skb;

		slot->skb = NULL;
		priv->rx_ring[i].status = 0;
		priv->rx_ring[i].length = 0;
		priv->rx_ring[i].buffer1 = 0;
		if (skb) {
			dma_unmap_single(&priv->pdev->dev, slot->mapping,
					 RX_BUF_SIZE, DMA_FROM_DEVICE);
			dev_consume_skb_any(skb);
		}
		slot->mapping = 0;
	}

	/* A frame queued twice holds a reference for each descriptor. */
	spin_lock_irqsave(&priv->lock, flags);
	for (i = 0; i < TX_RING_SIZE; i++) {
		struct velmo_slot *slot = &priv->tx_slots[i];
		struct velmo_desc *desc = &priv->tx_ring[i];

		if (slot->skb) {
			dma_unmap_single(&priv->pdev->dev, slot->mapping,
					 slot->skb->len, DMA_TO_DEVICE);
			icplus_tx_given_back(netdev_priv(slot->skb->dev));
			dev_consume_skb_any(slot->skb);
		}
		slot->skb = NULL;
		slot->mapping = 0;
		desc->status = 0;
		desc->length = 0;
		desc->buffer1 = 0;
		desc->buffer2 = 0;
	}
	spin_unlock_irqrestore(&priv->lock, flags);
}

/*
 * Everything up to the last step runs under the lock with interrupts
 * off, the PHY resets of running ports included: the handler cannot
 * run before the rings, the registers and the ports are consistent,
 * although CSR7 lets the controller interrupt from the middle of it on.
 * NAPI is enabled first, before CSR7 lets an interrupt schedule the
 * poll: a refused schedule would leave the work bits masked.
 */
int velmo_open(struct net_device *dev)
{
	struct velmo_priv *priv = netdev_priv(dev);
	void __iomem *ioaddr = priv->ioaddr;
	unsigned long flags;
	unsigned int i;

	printk("%s: open %2.2x.\n", dev->name, ioread32(ioaddr + CSR5));
	napi_enable(&priv->napi);
	spin_lock_irqsave(&priv->lock, flags);

	priv->tx_head = 0;
	priv->tx_tail = 0;

	for (i = 0; i < RX_RING_SIZE; i++) {
		struct velmo_desc *desc = &priv->rx_ring[i];

		desc->status = 0;
		desc->length = cpu_to_le32(RX_BUF_SIZE);
		desc->buffer1 = 0;
		desc->buffer2 = 0;
	}
	priv->rx_ring[RX_RING_SIZE - 1].length |= cpu_to_le32(DESC_END_OF_RING);

	/*
	 * Buffers are posted before the controller is reset and started.
	 * The whole ring starts empty; what cannot be posted now the poll
	 * posts later, in order.
	 */
	priv->rx_head = 0;
	priv->rx_dirty = -RX_RING_SIZE;
	velmo_rx_refill(priv);

	for (i = 0; i < TX_RING_SIZE; i++) {
		priv->tx_slots[i].skb = NULL;
		priv->tx_slots[i].mapping = 0;
		priv->tx_ring[i].status = 0;
		priv->tx_ring[i].buffer2 = 0;
	}

	/*
	 * A stop that could not stop the controller turned bus mastering
	 * off; it comes back only once a reset has stopped the controller,
	 * which could otherwise write into the buffers just posted.
	 */
	velmo_reset_controller(ioaddr);
	if (velmo_reset_stopped(dev))
		pci_set_master(priv->pdev);
	iowrite32((ioread32(ioaddr + OMR) & ~OMR_MODE_MASK) | OMR_MODE,
		  ioaddr + OMR);
	/* Reading CSR8 clears its missed-frame counter. */
	ioread32(ioaddr + CSR8);
	iowrite32(priv->ring_dma, ioaddr + CSR3);
	iowrite32(priv->tx_ring_dma, ioaddr + CSR4);
	velmo_write_station_address(ioaddr, dev->dev_addr);
	iowrite32(ioread32(ioaddr + CSR15) | CSR15_OPEN_BITS, ioaddr + CSR15);
	iowrite32(ioread32(ioaddr + CSR18) | CSR18_OPEN_BITS, ioaddr + CSR18);

	/* The shadow keeps the mode without the start bits. */
	priv->csr6 = ioread32(ioaddr + CSR6) | CSR6_PROMISCUOUS |
		     CSR6_ALL_MULTICAST;
	/* Status left from before the start is acknowledged. */
	iowrite32(VELMO_INTR_ALL, ioaddr + CSR5);
	iowrite32(priv->csr6 | CSR6_START_RX | CSR6_START_TX, ioaddr + CSR6);
	iowrite32(VELMO_INTR_ALL, ioaddr + CSR7);
	/* Receive poll demand: the receiver takes up the posted ring now. */
	iowrite32(0, ioaddr + CSR2);

	velmo_write_switch_defaults(dev);

	netif_trans_update(dev);
	netif_start_queue(dev);
	velmo_restore_ports(priv);

	priv->started = true;
	spin_unlock_irqrestore(&priv->lock, flags);
	return 0;
}

/*
 * Runs in process context (ndo_stop, and the watchdog's restart from a
 * work item).  napi_disable() waits for a poll that runs on another
 * processor and keeps any other off until the next open.  It may
 * sleep, so it comes before the lock, and before the halt, so that no
 * poll turns CSR7 on again after it.  Only the register part runs
 * under the lock, with interrupts off.  Once it is done, a transmit finds the
 * board stopped and the poll cannot run: nothing else touches the
 * rings, and the receive buffers go back with interrupts on.
 */
int velmo_stop(struct net_device *dev)
{
	struct velmo_priv *priv = netdev_priv(dev);
	unsigned long flags;

	napi_disable(&priv->napi);
	spin_lock_irqsave(&priv->lock, flags);
	priv->started = false;
	printk("%s: close\n", dev->name);
	netif_stop_queue(dev);
	velmo_halt(dev);
	spin_unlock_irqrestore(&priv->lock, flags);

	velmo_release_buffers(priv);
	return 0;
}
