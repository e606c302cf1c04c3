// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: port device operations and switch-tagged transmit.
 *
 * A frame sent on a port leaves the controller as two buffers: the
 * 16-byte tag header in the DMA block (the frame's addresses, then 81,
 * the egress mask, 00 and the sending port) and the frame from its type
 * field on, straight from the socket buffer.
 *
 * Messages are printk without a level, the driver's convention: the
 * kernel's default level, and no level prefix in the text.
 */
#include <linux/kernel.h>
#include <linux/errno.h>
#include <linux/io.h>
#include <linux/spinlock.h>
#include <linux/workqueue.h>
#include <linux/mii.h>
#include <linux/netdevice.h>
#include <linux/rtnetlink.h>
#include <linux/etherdevice.h>
#include <linux/skbuff.h>
#include <linux/dma-mapping.h>
#include <asm/barrier.h>
#include "velmo.h"

/* The first port to open opens the board; its open enables this port. */
int icplus_open(struct net_device *dev)
{
	struct icplus_port *port = netdev_priv(dev);
	struct velmo_priv *priv = port->priv;
	int err;

	if (!priv->open_ports) {
		err = dev_open(priv->dev, NULL);
		if (err)
			return err;
	}
	priv->open_ports++;

	icplus_set_cfg_hi(port, port->cfg_hi);
	icplus_set_cfg_lo(port, port->cfg_lo);
	icplus_set_isolation(port, port->isolation_cfg);
	icplus_port_enable(port, 1);
	icplus_phy_reset(&port->mii);
	netif_start_queue(dev);
	return 0;
}

/* The last port to stop closes the board. */
int icplus_stop(struct net_device *dev)
{
	struct icplus_port *port = netdev_priv(dev);
	struct velmo_priv *priv = port->priv;

	netif_stop_queue(dev);
	icplus_port_enable(port, 0);
	if (!--priv->open_ports)
		dev_close(priv->dev);
	icplus_mdio_write(dev, port->mii.phy_id, MII_BMCR, BMCR_PDOWN);
	return 0;
}

/*
 * A descriptor is free once the poll has reclaimed it: the controller
 * has given it back and its slot holds no buffer any more.
 */
static bool icplus_tx_room(struct velmo_priv *priv, unsigned int needed)
{
	unsigned int k;

	for (k = 0; k < needed; k++) {
		unsigned int i = VELMO_TX_INDEX(priv->tx_head + k);

		if (priv->tx_slots[i].skb ||
		    (le32_to_cpu(priv->tx_ring[i].status) & DESC_OWN))
			return false;
	}
	return true;
}

/* False when the frame cannot be mapped; nothing is queued then. */
static bool icplus_queue_tx(struct icplus_port *port, struct sk_buff *skb,
			    u8 mask)
{
	struct velmo_priv *priv = port->priv;
	unsigned int i = VELMO_TX_INDEX(priv->tx_head);
	struct icplus_tag *tag = &priv->tag_hdrs[i];
	struct velmo_desc *desc = &priv->tx_ring[i];
	dma_addr_t mapping;
	u32 control;

	mapping = dma_map_single(&priv->pdev->dev, skb->data, skb->len,
				 DMA_TO_DEVICE);
	if (dma_mapping_error(&priv->pdev->dev, mapping))
		return false;

	memcpy(tag->addrs, skb->data, TX_ADDRS_LEN);
	tag->type = ICPLUS_TAG_TYPE;
	tag->egress = mask;
	tag->zero = 0;
	tag->source_port = port->index;

	priv->tx_slots[i].skb = skb;
	priv->tx_slots[i].mapping = mapping;

	control = TX_IRQ_ON_COMPLETION | TX_LAST_SEGMENT | TX_FIRST_SEGMENT |
		  (skb->len - TX_ADDRS_LEN) << TX_BUF2_SHIFT | TX_TAG_LEN;
	if (i == TX_RING_SIZE - 1)
		control |= DESC_END_OF_RING;
	desc->buffer1 = cpu_to_le32(priv->tag_hdrs_dma + i * sizeof(*tag));
	desc->buffer2 = cpu_to_le32(mapping + TX_ADDRS_LEN);
	desc->length = cpu_to_le32(control);
	/* The other words and the tag header must be seen before OWN. */
	dma_wmb();
	desc->status = cpu_to_le32(DESC_OWN);

	priv->tx_head++;
	/*
	 * Transmit poll demand: the controller looks at the ring now.  The
	 * register write orders itself after the descriptor writes.
	 */
	iowrite32(0, priv->ioaddr + CSR1);
	port->tx_pending++;
	return true;
}

/*
 * An isolated port sends out of its own switch port.  A grouped port
 * sends to every linked port of the groups, one copy per speed class,
 * and drops the frame while none has a link.  The ring is never
 * overrun: a frame that finds too few free descriptors is dropped and
 * counted, and so is a copy that cannot be mapped, and a frame sent
 * while the board is stopped (switch0 closed with ports up, or in the
 * middle of a stop).
 */
netdev_tx_t icplus_start_xmit(struct sk_buff *skb, struct net_device *dev)
{
	struct icplus_port *port = netdev_priv(dev);
	struct velmo_priv *priv = port->priv;
	struct sk_buff *dropped = NULL;
	struct sk_buff *unsent = NULL;
	unsigned int queued = 0;
	unsigned int needed;
	unsigned long flags;
	u32 members;

	spin_lock_irqsave(&priv->lock, flags);
	members = priv->group_members[port->isolation];
	if (!members)
		needed = 1;
	else
		needed = !!priv->link10_mask + !!priv->link100_mask;

	if (!priv->started || skb->len < TX_ADDRS_LEN ||
	    !icplus_tx_room(priv, needed)) {
		port->stats.tx_dropped++;
		dropped = skb;
	} else if (!members) {
		queued = icplus_queue_tx(port, skb, BIT(port->index));
	} else if (needed) {
		if (priv->link10_mask)
			queued += icplus_queue_tx(port, skb, priv->link10_mask);
		if (priv->link100_mask)
			queued += icplus_queue_tx(port, skb, priv->link100_mask);
		/* One reference for each descriptor. */
		if (queued == 2)
			skb_get(skb);
	} else {
		unsent = skb;
	}
	if (queued < needed && !dropped) {
		port->stats.tx_dropped++;
		if (!queued)
			dropped = skb;
	}

	if (port->tx_pending > ICPLUS_TX_PENDING_MAX)
		netif_stop_queue(dev);
	netif_trans_update(dev);
	spin_unlock_irqrestore(&priv->lock, flags);

	/* Released with interrupts on again. */
	dev_kfree_skb_any(dropped);
	consume_skb(unsent);
	return NETDEV_TX_OK;
}

/*
 * The whole board is stopped and started again; whatever was queued or
 * posted is lost, and every running port is woken.  The restart rewrites
 * the switch and the group and link masks, which ioctls and ethtool
 * change under RTNL, so it waits for RTNL in a work item: the watchdog
 * itself runs in timer context.  A board whose main device is closed
 * (ports may stay up without it) is stopped and stays so.
 */
void velmo_restart(struct work_struct *work)
{
	struct velmo_priv *priv = container_of(work, struct velmo_priv,
					       restart_work);

	rtnl_lock();
	if (netif_running(priv->dev)) {
		velmo_stop(priv->dev);
		velmo_open(priv->dev);
	}
	rtnl_unlock();
}

void icplus_tx_timeout(struct net_device *dev, unsigned int txqueue)
{
	struct icplus_port *port = netdev_priv(dev);

	printk("%s: tx timeout\n", dev->name);
	schedule_work(&port->priv->restart_work);
}

/* Only the frames that the stack builds carry the address. */
int icplus_set_mac_address(struct net_device *dev, void *addr)
{
	struct sockaddr *sa = addr;

	if (!is_valid_ether_addr((const u8 *)sa->sa_data))
		return -EADDRNOTAVAIL;
	velmo_set_hw_addr(dev, (const u8 *)sa->sa_data);
	return 0;
}

/* The receive buffers stay 1636 bytes whatever the MTU. */
int icplus_change_mtu(struct net_device *dev, int new_mtu)
{
	if (new_mtu < ICPLUS_MIN_MTU || new_mtu > (int)dev->max_mtu)
		return -EINVAL;
	dev->mtu = new_mtu;
	return 0;
}

struct net_device_stats *icplus_get_stats(struct net_device *dev)
{
	struct icplus_port *port = netdev_priv(dev);

	return &port->stats;
}
