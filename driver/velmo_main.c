// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: module registration, board probe and removal, and the creation
 * of the main device and the eight port devices.
 *
 * Messages are printk without a level, the driver's convention: the
 * kernel's default level, and no level prefix in the text.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/pci.h>
#include <linux/netdevice.h>
#include <linux/etherdevice.h>
#include <linux/if_arp.h>
#include <linux/dma-mapping.h>
#include <linux/interrupt.h>
#include <linux/skbuff.h>
#include "velmo.h"

/*
 * Both counters only grow, so a failed probe or a removal never hands
 * its numbers out again.
 */
static u32 velmo_main_devices;	/* main devices set up since load */
static u32 velmo_boards;	/* board_index of the next probe */

static const struct pci_device_id velmo_pci_tbl[] = {
	{ VELMO_PCI_VENDOR, VELMO_PCI_DEVICE, PCI_ANY_ID, PCI_ANY_ID, 0, 0, 0 },
	{ }
};
MODULE_DEVICE_TABLE(pci, velmo_pci_tbl);

/*
 * The main device carries no traffic.  A frame handed to it all the same
 * (a packet socket on an open switchN) is dropped here: the core calls
 * ndo_start_xmit without checking that there is one.
 */
static netdev_tx_t velmo_start_xmit(struct sk_buff *skb,
				    struct net_device *dev)
{
	dev->stats.tx_dropped++;
	dev_kfree_skb_any(skb);
	return NETDEV_TX_OK;
}

const struct net_device_ops velmo_netdev_ops = {
	.ndo_open		= velmo_open,
	.ndo_stop		= velmo_stop,
	.ndo_start_xmit		= velmo_start_xmit,
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
	.ndo_siocdevprivate	= velmo_siocdevprivate,
#else
	.ndo_do_ioctl		= velmo_ioctl,
#endif
};

const struct net_device_ops icplus_netdev_ops = {
	.ndo_open		= icplus_open,
	.ndo_stop		= icplus_stop,
	.ndo_start_xmit		= icplus_start_xmit,
	.ndo_set_mac_address	= icplus_set_mac_address,
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
	.ndo_siocdevprivate	= icplus_siocdevprivate,
	.ndo_eth_ioctl		= icplus_ioctl,
#else
	.ndo_do_ioctl		= icplus_ioctl,
#endif
	.ndo_change_mtu		= icplus_change_mtu,
	.ndo_tx_timeout		= icplus_tx_timeout,
	.ndo_get_stats		= icplus_get_stats,
};

void velmo_set_hw_addr(struct net_device *dev, const u8 *addr)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
	eth_hw_addr_set(dev, addr);
#else
	memcpy(dev->dev_addr, addr, ETH_ALEN);
#endif
}

/*
 * The main device carries no traffic: no link-layer header, no
 * broadcast or multicast, no queue.  alloc_netdev_mqs() calls this
 * before the device is known to the rest of the kernel.
 */
void velmo_setup(struct net_device *dev)
{
	struct velmo_priv *priv = netdev_priv(dev);
	u8 addr[ETH_ALEN] = { 0x00, VELMO_MAIN_ADDR_BYTE, VELMO_MAIN_ADDR_BYTE,
			      VELMO_MAIN_ADDR_BYTE, VELMO_MAIN_ADDR_BYTE,
			      VELMO_MAIN_ADDR_BYTE };

	velmo_main_devices++;
	addr[5] += velmo_main_devices;
	velmo_set_hw_addr(dev, addr);

	dev->type = ARPHRD_VOID;
	dev->mtu = VELMO_MAIN_MTU;
	dev->tx_queue_len = 0;
	dev->priv_flags |= IFF_NO_QUEUE;
	dev->flags = IFF_NOARP;
	dev->netdev_ops = &velmo_netdev_ops;

	/*
	 * Added disabled: enabled only while the main device is open (its
	 * open and stop pair them); free_netdev() removes it.
	 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 1, 0)
	netif_napi_add_weight(dev, &priv->napi, velmo_poll, VELMO_NAPI_WEIGHT);
#else
	netif_napi_add(dev, &priv->napi, velmo_poll, VELMO_NAPI_WEIGHT);
#endif
}

/* The station address as PAR0 and PAR1 hold it, byte 0 lowest. */
static void velmo_read_station_address(void __iomem *ioaddr, u8 *addr)
{
	u32 par0 = ioread32(ioaddr + PAR0);
	u32 par1 = ioread32(ioaddr + PAR1);

	addr[0] = par0;
	addr[1] = par0 >> 8;
	addr[2] = par0 >> 16;
	addr[3] = par0 >> 24;
	addr[4] = par1;
	addr[5] = par1 >> 8;
}

/* Port p's address: the station address plus p, carried into byte 4 only. */
static void velmo_port_address(const u8 *station, int p, u8 *addr)
{
	unsigned int low = station[5] + p;

	memcpy(addr, station, ETH_ALEN);
	addr[5] = low;
	if (low > 0xff)
		addr[4]++;
}

static struct icplus_port *velmo_create_port(struct velmo_priv *priv,
					     const u8 *station, bool random,
					     int p)
{
	struct net_device *dev;
	struct icplus_port *port;
	u8 addr[ETH_ALEN];

	dev = alloc_etherdev_mqs(sizeof(*port), 1, 1);
	if (!dev) {
		printk("velmo: alloc_etherdev failed #%u\n", p);
		return NULL;
	}
	velmo_port_address(station, p, addr);
	velmo_set_hw_addr(dev, addr);
	if (random)
		dev->addr_assign_type = NET_ADDR_RANDOM;

	port = netdev_priv(dev);
	port->priv = priv;
	port->dev = dev;
	port->index = p;
	port->mii.phy_id = p;
	port->mii.phy_id_mask = MDIO_ADDR_MASK;
	port->mii.reg_num_mask = MDIO_REG_MASK;
	port->mii.dev = dev;
	port->mii.mdio_read = icplus_mdio_read;
	port->mii.mdio_write = icplus_mdio_write;

	dev->watchdog_timeo = ICPLUS_TX_TIMEOUT;
	dev->netdev_ops = &icplus_netdev_ops;
	dev->ethtool_ops = &icplus_ethtool_ops;
	dev->max_mtu = ICPLUS_MAX_MTU;

	if (register_netdev(dev)) {
		printk("velmo: register_netdev failed\n");
		printk("velmo: init failed for port #%u\n", p);
		free_netdev(dev);
		return NULL;
	}
	return port;
}

/*
 * Takes a board's devices away in an order that leaves nothing to
 * reopen or restart: every device is unregistered first (unregistering
 * an open one closes it, and the last port's stop closes switch0, which
 * halts the controller and gives every buffer back), then a restart that
 * a watchdog queued is cancelled, then the interrupt goes, which the
 * masked controller can no longer raise.  The devices' memory goes last:
 * until the rings are empty, the reclaim reaches a frame's port through
 * the frame.
 */
static void velmo_destroy_devices(struct velmo_priv *priv, int ports)
{
	int p;

	for (p = 0; p < ports; p++)
		unregister_netdev(priv->ports[p]->dev);
	unregister_netdev(priv->dev);
	cancel_work_sync(&priv->restart_work);
	free_irq(priv->dev->irq, priv->dev);
	for (p = 0; p < ports; p++) {
		free_netdev(priv->ports[p]->dev);
		priv->ports[p] = NULL;
	}
}

static int velmo_probe(struct pci_dev *pdev, const struct pci_device_id *ent)
{
	struct velmo_priv *priv;
	struct net_device *dev;
	void __iomem *ioaddr;
	u8 station[ETH_ALEN];
	bool random_station;
	dma_addr_t ring_dma;
	void *ring;
	int err;
	int p;

	err = pci_enable_device(pdev);
	if (err) {
		printk("velmo: cannot enable board\n");
		return err;
	}

	dev = alloc_netdev_mqs(sizeof(*priv), "switch%d", NET_NAME_UNKNOWN,
			       velmo_setup, 1, 1);
	if (!dev) {
		printk("velmo: alloc netdev failed\n");
		return -ENOMEM;
	}
	SET_NETDEV_DEV(dev, &pdev->dev);
	priv = netdev_priv(dev);
	spin_lock_init(&priv->lock);
	INIT_WORK(&priv->restart_work, velmo_restart);

	if (pci_request_regions(pdev, VELMO_DRV_NAME)) {
		printk("velmo: request region failed\n");
		goto err_free_dev;
	}

	/*
	 * A shorter window is not this board's: registers past its end
	 * are another device's, or nothing.  QEMU's Tulip, which stands in
	 * for the board in tests, has 128 bytes, so it is said, not refused.
	 */
	if (pci_resource_len(pdev, VELMO_BAR) < VELMO_WINDOW_SIZE)
		printk("velmo: register window of %llu bytes, not %u\n",
		       (unsigned long long)pci_resource_len(pdev, VELMO_BAR),
		       VELMO_WINDOW_SIZE);

	ioaddr = pci_iomap(pdev, VELMO_BAR, VELMO_WINDOW_SIZE);
	if (!ioaddr) {
		printk("velmo: iomap failed\n");
		goto err_release_regions;
	}
	priv->ioaddr = ioaddr;

	/* The configuration byte is the firmware's number, not the kernel's. */
	dev->irq = pdev->irq;
	dev->base_addr = (unsigned long)ioaddr;

	priv->board_index = velmo_boards++;
	priv->dev = dev;

	ring = dma_alloc_coherent(&pdev->dev, VELMO_DMA_SIZE, &ring_dma,
				  GFP_ATOMIC);
	if (!ring) {
		/* The misspelling is the message's own, kept byte for byte. */
		printk("velmo: alloc conststent\n");
		goto err_unmap;
	}
	priv->rx_ring = ring;
	priv->ring_dma = ring_dma;
	priv->tx_ring = ring + VELMO_TX_RING_OFFSET;
	priv->tx_ring_dma = ring_dma + VELMO_TX_RING_OFFSET;
	priv->tag_hdrs = ring + VELMO_TAG_HDRS_OFFSET;
	priv->tag_hdrs_dma = ring_dma + VELMO_TAG_HDRS_OFFSET;
	priv->pdev = pdev;

	pci_set_master(pdev);

	if (register_netdev(dev)) {
		printk("velmo: register dummy failed\n");
		goto err_free_ring;
	}

	/* The line is shared: the handler may run from here on. */
	if (request_threaded_irq(dev->irq, velmo_interrupt, NULL, IRQF_SHARED,
				 dev->name, dev)) {
		printk("velmo: request irq %d failed\n", dev->irq);
		goto err_unregister;
	}

	velmo_read_station_address(ioaddr, station);
	random_station = !is_valid_ether_addr(station);
	if (random_station) {
		eth_random_addr(station);
		printk("velmo: invalid station address, using random %02x:%02x:%02x:%02x:%02x:%02x\n",
		       station[0], station[1], station[2], station[3],
		       station[4], station[5]);
	}

	for (p = 0; p < VELMO_PORTS; p++) {
		priv->ports[p] = velmo_create_port(priv, station, random_station,
						   p);
		if (!priv->ports[p])
			goto err_free_ports;
	}

	pci_set_drvdata(pdev, dev);
	return 0;

err_free_ports:
	velmo_destroy_devices(priv, p);
	goto err_free_ring;
err_unregister:
	unregister_netdev(dev);
err_free_ring:
	dma_free_coherent(&pdev->dev, VELMO_DMA_SIZE, ring, ring_dma);
err_unmap:
	pci_iounmap(pdev, ioaddr);
err_release_regions:
	pci_release_regions(pdev);
err_free_dev:
	free_netdev(dev);
	return -ENODEV;
}

static void velmo_remove(struct pci_dev *pdev)
{
	struct net_device *dev = pci_get_drvdata(pdev);
	struct velmo_priv *priv;

	if (!dev)
		return;
	priv = netdev_priv(dev);

	velmo_destroy_devices(priv, VELMO_PORTS);
	dma_free_coherent(&pdev->dev, VELMO_DMA_SIZE, priv->rx_ring,
			  priv->ring_dma);
	pci_iounmap(pdev, priv->ioaddr);
	free_netdev(dev);
	pci_release_regions(pdev);
	pci_set_drvdata(pdev, NULL);
}

/* Not called inside the module: a lookup for whoever holds a board. */
struct icplus_port *velmo_find(struct velmo_priv *priv, int ifindex)
{
	int p;

	for (p = 0; p < VELMO_PORTS; p++)
		if (priv->ports[p] && priv->ports[p]->dev->ifindex == ifindex)
			return priv->ports[p];
	return NULL;
}

static struct pci_driver velmo_pci_driver = {
	.name		= VELMO_DRV_NAME,
	.id_table	= velmo_pci_tbl,
	.probe		= velmo_probe,
	.remove		= velmo_remove,
};

static int __init velmo_init(void)
{
	return pci_register_driver(&velmo_pci_driver);
}

static void __exit velmo_exit(void)
{
	pci_unregister_driver(&velmo_pci_driver);
}

module_init(velmo_init);
module_exit(velmo_exit);

MODULE_DESCRIPTION("PCI Ethernet controller with an IC Plus switch");
MODULE_LICENSE("GPL");
