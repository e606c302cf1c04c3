// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: interrupt handler and NAPI poll.
 *
 * The handler only acknowledges, reports errors and hands the work bits
 * to the poll, which reclaims sent descriptors and passes received
 * frames up on the port device that their switch tag names.
 *
 * Messages are printk without a level, the driver's convention: the
 * kernel's default level, and no level prefix in the text.
 */
#include <linux/kernel.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/netdevice.h>
#include <linux/etherdevice.h>
#include <linux/skbuff.h>
#include <linux/dma-mapping.h>
#include <asm/barrier.h>
#include "velmo.h"

irqreturn_t velmo_interrupt(int irq, void *dev_id)
{
	struct net_device *dev = dev_id;
	struct velmo_priv *priv = netdev_priv(dev);
	void __iomem *ioaddr = priv->ioaddr;
	u32 status;

	/*
	 * A stopped board has every interrupt masked and cannot be the one
	 * that raised the shared line: its status is left alone, and its
	 * interrupts stay off.
	 */
	if (!ioread32(ioaddr + CSR7))
		return IRQ_NONE;

	/* Writing the status bits back as ones acknowledges them. */
	status = ioread32(ioaddr + CSR5);
	iowrite32(status, ioaddr + CSR5);

	/* The work bits stay masked until the poll has emptied the rings. */
	if (status & VELMO_INTR_WORK) {
		iowrite32(VELMO_INTR_POLLING, ioaddr + CSR7);
		if (napi_schedule_prep(&priv->napi))
			__napi_schedule(&priv->napi);
	}

	if (status & CSR5_TX_STOPPED)
		printk("%s: tx stopped CSR5 %x, CSR6 %x, CSR7 %x\n", dev->name,
		       status, ioread32(ioaddr + CSR6), ioread32(ioaddr + CSR7));
	if (status & CSR5_TX_JABBER)
		printk("%s: tx jabber\n", dev->name);
	if (status & CSR5_TX_UNDERFLOW) {
		printk("%s: tx underflow\n", dev->name);
		/*
		 * The next threshold is kept in the shadow only: the
		 * threshold may change only while the transmitter is
		 * stopped, and the next open starts from CSR6 afresh.
		 */
		if ((priv->csr6 & CSR6_THRESHOLD) == CSR6_THRESHOLD)
			priv->csr6 |= CSR6_STORE_FORWARD;
		else
			priv->csr6 += CSR6_THRESHOLD_STEP;
		/* Transmit poll demand: the suspended transmitter goes on. */
		iowrite32(0, ioaddr + CSR1);
	}
	if (status & CSR5_RX_STOPPED)
		printk("%s: rx died\n", dev->name);
	if (status & CSR5_SYSTEM_ERROR)
		printk("%s: system error %d\n", dev->name,
		       (status >> CSR5_ERROR_CODE_SHIFT) & CSR5_ERROR_CODE_MASK);

	/* The line is shared: also when nothing here was the board's. */
	return IRQ_HANDLED;
}

/*
 * One of the port's descriptors is free again: below 32 its queue goes
 * on.  Under the lock, as transmit counts and stops the queue under it.
 */
void icplus_tx_given_back(struct icplus_port *port)
{
	struct netdev_queue *txq = netdev_get_tx_queue(port->dev, 0);

	if (--port->tx_pending <= ICPLUS_TX_PENDING_MAX &&
	    netif_tx_queue_stopped(txq))
		netif_tx_wake_queue(txq);
}

/*
 * Gives back every descriptor that the controller has finished sending.
 * Under the lock: transmit, on another processor, fills the same slots
 * and counts the same frames.  Nothing here reaches a transmit; a woken
 * queue is only scheduled.
 */
static void velmo_tx_reclaim(struct velmo_priv *priv)
{
	unsigned long flags;

	spin_lock_irqsave(&priv->lock, flags);
	while (priv->tx_tail != priv->tx_head) {
		unsigned int i = VELMO_TX_INDEX(priv->tx_tail);
		struct velmo_slot *slot = &priv->tx_slots[i];
		u32 status = le32_to_cpu(priv->tx_ring[i].status);
		struct sk_buff *skb = slot->skb;
		struct icplus_port *port;

		if (status & DESC_OWN)
			break;

		/* Transmit leaves the buffer's device at the sending port. */
		port = netdev_priv(skb->dev);
		if ((status & TX_ERROR_SUMMARY) && net_ratelimit())
			printk("%s: desc tx error %08x\n", priv->dev->name, status);
		port->stats.collisions +=
			(status >> TX_COLLISIONS_SHIFT) & TX_COLLISIONS_MASK;
		port->stats.tx_bytes += skb->len;
		port->stats.tx_packets++;

		dma_unmap_single(&priv->pdev->dev, slot->mapping, skb->len,
				 DMA_TO_DEVICE);
		dev_kfree_skb_irq(skb);
		slot->skb = NULL;
		icplus_tx_given_back(port);
		priv->tx_tail++;
	}
	spin_unlock_irqrestore(&priv->lock, flags);
}

/*
 * Hands one received buffer up on the port that its tag names, or
 * releases it.  The slot has been emptied; len is without the CRC.
 */
static void velmo_rx_deliver(struct velmo_priv *priv, struct sk_buff *skb,
			     int len, unsigned int frame_len)
{
	struct icplus_port *port;
	u8 ports;

	ports = skb->data[RX_TAG_PORTS];
	skb->data[RX_TAG_PORTS] = 0;
	if (!ports) {
		/* -1 for no port: the message keeps the text it has always had. */
		printk("invalid icplus port %d len: %d\n", -1, len);
		consume_skb(skb);
		return;
	}
	/* During the probe a port may not be made yet. */
	port = priv->ports[__ffs(ports)];
	if (!port || !netif_running(port->dev)) {
		consume_skb(skb);
		return;
	}

	/* FF FF: nothing follows the tag, so it goes and the addresses move. */
	if (skb->data[RX_TAG_MORE] == RX_TAG_NONE &&
	    skb->data[RX_TAG_MORE + 1] == RX_TAG_NONE) {
		memmove(skb->data + RX_TAG_LEN, skb->data, TX_ADDRS_LEN);
		skb_pull(skb, RX_TAG_LEN);
	}

	skb->dev = port->dev;
	skb->protocol = eth_type_trans(skb, port->dev);
	port->stats.rx_packets++;
	/* Without the CRC and the tag, whether or not the tag stayed. */
	port->stats.rx_bytes += frame_len - RX_CRC_LEN - RX_TAG_LEN;
	netif_receive_skb(skb);
}

/*
 * Takes descriptor i, which holds a buffer, off the receive ring; false
 * while the controller still owns it.
 */
static bool velmo_rx_one(struct velmo_priv *priv, unsigned int i)
{
	struct velmo_slot *slot = &priv->rx_slots[i];
	u32 status = le32_to_cpu(priv->rx_ring[i].status);
	struct sk_buff *skb = slot->skb;
	unsigned int frame_len;
	int len;

	if (status & DESC_OWN)
		return false;
	/* Nothing of the frame is read before its status says it is done. */
	dma_rmb();

	frame_len = (status >> RX_FRAME_LEN_SHIFT) & RX_FRAME_LEN_MASK;
	len = frame_len - RX_CRC_LEN;
	dma_unmap_single(&priv->pdev->dev, slot->mapping, RX_BUF_SIZE,
			 DMA_FROM_DEVICE);
	slot->skb = NULL;
	/*
	 * Only a whole frame in one buffer, received without error, goes
	 * up; each part of a longer one is an error too.  The port is not
	 * known, so the board counts them.
	 */
	if ((status & (RX_ERROR_SUMMARY | RX_FIRST_DESC | RX_LAST_DESC)) !=
	    (RX_FIRST_DESC | RX_LAST_DESC)) {
		priv->dev->stats.rx_errors++;
		consume_skb(skb);
	} else if (len < RX_MIN_LEN || len > RX_BUF_SIZE) {
		printk("%s: rx error %08x %d\n", priv->dev->name, status, len);
		consume_skb(skb);
	} else {
		skb_put(skb, len);
		velmo_rx_deliver(priv, skb, len, frame_len);
	}
	return true;
}

int velmo_poll(struct napi_struct *napi, int budget)
{
	struct velmo_priv *priv = container_of(napi, struct velmo_priv, napi);
	void __iomem *ioaddr = priv->ioaddr;
	int count = 0;

	/*
	 * The rings are posted: NAPI is enabled only while the board is
	 * open, and the stop disables it before anything goes back.  Work
	 * bits raised since the handler are acknowledged before the rings
	 * are read, so that only work after this shows at the end.
	 */
	iowrite32(ioread32(ioaddr + CSR5) & VELMO_INTR_WORK, ioaddr + CSR5);
	velmo_tx_reclaim(priv);

	/*
	 * Descriptors left empty by a failed allocation get another try
	 * first.  Only descriptors that hold a buffer are taken; each is
	 * refilled in the same pass (word 1 stays as the open wrote it).
	 */
	velmo_rx_refill(priv);
	while (priv->rx_head - priv->rx_dirty < RX_RING_SIZE &&
	       velmo_rx_one(priv, VELMO_RX_INDEX(priv->rx_head))) {
		priv->rx_head++;
		velmo_rx_refill(priv);
		if (++count >= budget)
			return budget;
	}

	/* Work that came in after the acknowledgement: poll again. */
	if (ioread32(ioaddr + CSR5) & VELMO_INTR_WORK)
		return budget;
	napi_complete_done(napi, 0);
	iowrite32(VELMO_INTR_ALL, ioaddr + CSR7);
	return count;
}
