// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: ethtool operations of the port devices: driver information, the
 * link state (which also sorts grouped ports into the two speed classes
 * that transmit sends to), link settings through the MII library, and a
 * self test that dumps registers, rings and the MDIO devices to the log.
 *
 * Messages are printk without a level, the driver's convention: the
 * kernel's default level, and no level prefix in the text.
 */
#include <linux/kernel.h>
#include <linux/errno.h>
#include <linux/string.h>
#include <linux/io.h>
#include <linux/mii.h>
#include <linux/pci.h>
#include <linux/ethtool.h>
#include <linux/netdevice.h>
#include "velmo.h"

#define VELMO_DRV_VERSION	"1.0"
/* Of a port PHY the dump shows the 16 registers that IEEE 802.3 defines. */
#define VELMO_DUMP_PHY_REGS	16

static void icplus_get_drvinfo(struct net_device *dev,
			       struct ethtool_drvinfo *info)
{
	struct icplus_port *port = netdev_priv(dev);

	strscpy(info->driver, VELMO_DRV_NAME, sizeof(info->driver));
	strscpy(info->version, VELMO_DRV_VERSION, sizeof(info->version));
	snprintf(info->bus_info, sizeof(info->bus_info), "%s velmo %d",
		 dev_name(&port->priv->pdev->dev), port->index);
}

/*
 * The speed class of a port whose link just came up, from its own PHY:
 * the best mode that both ends share when autonegotiating (only the two
 * 100BASE-TX modes count as 100), else the forced speed bits.
 */
static bool icplus_link_is_100(struct icplus_port *port)
{
	struct net_device *dev = port->dev;
	int bmcr = icplus_mdio_read(dev, port->index, MII_BMCR);
	int shared;

	if (bmcr & BMCR_ANENABLE) {
		shared = icplus_mdio_read(dev, port->index, MII_ADVERTISE) &
			 icplus_mdio_read(dev, port->index, MII_LPA);
		if (shared & ADVERTISE_100FULL)
			return true;
		if (shared & ADVERTISE_100BASE4)
			return false;
		return shared & ADVERTISE_100HALF;
	}
	/* Bit 6 without bit 13 selects 1000 Mbit/s; both set counts as 100. */
	if ((bmcr & BMCR_SPEED1000) && !(bmcr & BMCR_SPEED100))
		return false;
	return bmcr & BMCR_SPEED100;
}

/*
 * Nothing else watches the link: the carrier and the speed masks follow
 * the PHY as often as this is asked.
 */
static u32 icplus_get_link(struct net_device *dev)
{
	struct icplus_port *port = netdev_priv(dev);
	struct velmo_priv *priv = port->priv;
	u32 bit = BIT(port->index);
	int link;

	if (!netif_running(dev))
		return 0;

	link = mii_link_ok(&port->mii);
	if (!port->last_link && link && port->isolation) {
		if (icplus_link_is_100(port))
			priv->link100_mask |= bit;
		else
			priv->link10_mask |= bit;
	}
	if (port->last_link && !link && port->isolation) {
		priv->link100_mask &= ~bit;
		priv->link10_mask &= ~bit;
	}
	port->last_link = link;

	if (link && !netif_carrier_ok(dev))
		netif_carrier_on(dev);
	else if (!link && netif_carrier_ok(dev))
		netif_carrier_off(dev);
	return link;
}

static int icplus_get_link_ksettings(struct net_device *dev,
				     struct ethtool_link_ksettings *cmd)
{
	struct icplus_port *port = netdev_priv(dev);

	if (!netif_running(dev))
		return -EINVAL;
	mii_ethtool_get_link_ksettings(&port->mii, cmd);
	return 0;
}

static int icplus_set_link_ksettings(struct net_device *dev,
				     const struct ethtool_link_ksettings *cmd)
{
	struct icplus_port *port = netdev_priv(dev);

	if (!netif_running(dev))
		return -EINVAL;
	return mii_ethtool_set_link_ksettings(&port->mii, cmd);
}

static int icplus_get_sset_count(struct net_device *dev, int set)
{
	return set == ETH_SS_TEST ? 1 : -EINVAL;
}

/* The registers of the window in the order the dump shows them. */
static const struct velmo_dump_register {
	const char *name;
	u8 offset;
} velmo_dump_registers[] = {
	{ "CSR0", CSR0 }, { "CSR1", CSR1 }, { "CSR2", CSR2 },
	{ "CSR3", CSR3 }, { "CSR4", CSR4 }, { "CSR5", CSR5 },
	{ "CSR6", CSR6 }, { "CSR7", CSR7 }, { "CSR8", CSR8 },
	{ "CSR9", CSR9 }, { "CSR10", CSR10 }, { "CSR11", CSR11 },
	{ "CSR12", CSR12 }, { "CSR13", CSR13 }, { "CSR14", CSR14 },
	{ "CSR15", CSR15 }, { "CSR16", CSR16 }, { "CSR17", CSR17 },
	{ "CSR18", CSR18 }, { "CSR19", CSR19 }, { "CSR20", CSR20 },
	{ "CSR21", CSR21 }, { "CSR22", CSR22 }, { "CSR23", CSR23 },
	{ "CSR24", CSR24 }, { "PAR0", PAR0 }, { "PAR1", PAR1 },
	{ "MAR0", MAR0 }, { "MAR1", MAR1 }, { "CSR29", CSR29 },
	{ "CSR30", CSR30 }, { "OMR", OMR },
};

static void velmo_dump_ring(const struct velmo_desc *ring, unsigned int size)
{
	unsigned int i;

	for (i = 0; i < size; i++)
		printk("%08x %08x %08x %08x\n", le32_to_cpu(ring[i].status),
		       le32_to_cpu(ring[i].length), le32_to_cpu(ring[i].buffer1),
		       le32_to_cpu(ring[i].buffer2));
}

/* Ring index of the descriptor address that a current-address register holds. */
static unsigned int velmo_ring_position(void __iomem *ioaddr, int current_reg,
					int base_reg)
{
	return (u32)(ioread32(ioaddr + current_reg) -
		     ioread32(ioaddr + base_reg)) / sizeof(struct velmo_desc);
}

static void velmo_dump_mdio(struct net_device *main_dev, int phy, int regs)
{
	int reg;

	printk("phy %02d: ", phy);
	for (reg = 0; reg < regs; reg++)
		pr_cont("%04x ", velmo_mdio_read(main_dev, phy, reg));
	pr_cont("\n");
}

/*
 * Not a test but a dump into the log, read while the controller may be
 * using the rings; it always passes.  The MII part alone is 192 bus
 * reads, each with interrupts off for its own length only.
 */
static void icplus_self_test(struct net_device *dev,
			     struct ethtool_test *test, u64 *results)
{
	struct icplus_port *port = netdev_priv(dev);
	struct velmo_priv *priv = port->priv;
	struct net_device *main_dev = priv->dev;
	void __iomem *ioaddr = priv->ioaddr;
	const struct velmo_dump_register *r;
	int phy;
	int reg;

	printk("%s: self test\n", dev->name);
	printk("%s: reg dump\n", main_dev->name);
	for (r = velmo_dump_registers;
	     r < velmo_dump_registers + ARRAY_SIZE(velmo_dump_registers); r++)
		printk("%s %08x\n", r->name, ioread32(ioaddr + r->offset));

	if (test->flags & ETH_TEST_FL_OFFLINE) {
		printk("*** tx descs %d %d %d\n", priv->tx_head, priv->tx_tail,
		       velmo_ring_position(ioaddr, CSR21, CSR4));
		velmo_dump_ring(priv->tx_ring, TX_RING_SIZE);
		printk("*** rx descs %d %d\n", priv->rx_head,
		       velmo_ring_position(ioaddr, CSR22, CSR3));
		velmo_dump_ring(priv->rx_ring, RX_RING_SIZE);
	}

	printk("*** mii reg dump for %s\n", main_dev->name);
	printk("regs:   ");
	for (reg = 0; reg < MDIO_REGS; reg++)
		pr_cont("r%02d  ", reg);
	pr_cont("\n");
	for (phy = 0; phy < VELMO_PORTS; phy++)
		velmo_dump_mdio(main_dev, phy, VELMO_DUMP_PHY_REGS);
	velmo_dump_mdio(main_dev, SWITCH_BANK_A, MDIO_REGS);
	velmo_dump_mdio(main_dev, SWITCH_BANK_B, MDIO_REGS);

	results[0] = 0;
}

const struct ethtool_ops icplus_ethtool_ops = {
	.get_drvinfo		= icplus_get_drvinfo,
	.get_link		= icplus_get_link,
	.self_test		= icplus_self_test,
	.get_sset_count		= icplus_get_sset_count,
	.get_link_ksettings	= icplus_get_link_ksettings,
	.set_link_ksettings	= icplus_set_link_ksettings,
};
