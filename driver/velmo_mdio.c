// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: the MII management bus, bit-banged through CSR9.  It carries the
 * eight port PHYs (addresses 0-7) and the switch's two register banks
 * (addresses 30 and 31).
 */
#include <linux/kernel.h>
#include <linux/delay.h>
#include <linux/irqflags.h>
#include <linux/io.h>
#include <linux/mii.h>
#include <linux/netdevice.h>
#include "velmo.h"

/*
 * One bit on the bus: the word with the clock low, then high, 1 us each,
 * so MDO only changes while MDC is low and is stable at the rising edge.
 */
static void velmo_mdio_cycle(void __iomem *csr9, u32 word)
{
	iowrite32(word, csr9);
	udelay(1);
	iowrite32(word | MDIO_MDC, csr9);
	udelay(1);
}

/* Drives the low count bits of bits onto the bus, most significant first. */
static void velmo_mdio_send(void __iomem *csr9, u32 bits, int count)
{
	while (count--)
		velmo_mdio_cycle(csr9, (bits >> count) & 1 ? MDIO_MDO : 0);
}

static void velmo_mdio_preamble(void __iomem *csr9)
{
	int i;

	for (i = 0; i < MDIO_PREAMBLE_BITS; i++)
		velmo_mdio_cycle(csr9, MDIO_MDO);
}

/*
 * Interrupts stay off from the preamble to the last cycle, which makes
 * a transaction atomic on the uniprocessor kernel this is built for.
 * Nothing checks the turnaround: an absent device reads as whatever the
 * line shows.
 */
int velmo_mdio_read(struct net_device *dev, int phy, int reg)
{
	struct velmo_priv *priv = netdev_priv(dev);
	void __iomem *csr9 = priv->ioaddr + CSR9;
	unsigned long flags;
	u32 samples = 0;
	int i;

	local_irq_save(flags);
	velmo_mdio_preamble(csr9);
	velmo_mdio_send(csr9, MDIO_READ_COMMAND |
			(phy & MDIO_ADDR_MASK) << MDIO_READ_PHY_SHIFT | reg,
			MDIO_READ_COMMAND_BITS);
	for (i = 0; i < MDIO_READ_CYCLES; i++) {
		iowrite32(MDIO_READ_MODE, csr9);
		udelay(1);
		samples <<= 1;
		if (ioread32(csr9) & MDIO_MDI)
			samples |= 1;
		iowrite32(MDIO_READ_MODE | MDIO_MDC, csr9);
		udelay(1);
	}
	local_irq_restore(flags);

	/* Two turnaround samples first, one idle sample last. */
	return (samples >> 1) & MDIO_DATA_MASK;
}

void velmo_mdio_write(struct net_device *dev, int phy, int reg, int value)
{
	struct velmo_priv *priv = netdev_priv(dev);
	void __iomem *csr9 = priv->ioaddr + CSR9;
	unsigned long flags;
	int i;

	local_irq_save(flags);
	velmo_mdio_preamble(csr9);
	velmo_mdio_send(csr9, MDIO_WRITE_COMMAND |
			(phy & MDIO_ADDR_MASK) << MDIO_WRITE_PHY_SHIFT |
			reg << MDIO_WRITE_REG_SHIFT | (value & MDIO_DATA_MASK),
			MDIO_WRITE_COMMAND_BITS);
	/* Idle cycles in read mode release the line. */
	for (i = 0; i < MDIO_WRITE_IDLE_CYCLES; i++)
		velmo_mdio_cycle(csr9, MDIO_READ_MODE);
	local_irq_restore(flags);
}

/* The MII library's hooks: every address goes through, not only the port's. */
int icplus_mdio_read(struct net_device *dev, int phy, int reg)
{
	struct icplus_port *port = netdev_priv(dev);

	return velmo_mdio_read(port->priv->dev, phy, reg);
}

void icplus_mdio_write(struct net_device *dev, int phy, int reg, int value)
{
	struct icplus_port *port = netdev_priv(dev);

	velmo_mdio_write(port->priv->dev, phy, reg, value);
}

/*
 * The reset writes the whole BMCR, so it also clears power-down.  The
 * PHY gets up to 100 reads, 1 ms apart, to clear the reset bit; one that
 * never does is left as it is.
 */
void icplus_phy_reset(struct mii_if_info *mii)
{
	int reads = PHY_RESET_READS;

	mii->mdio_write(mii->dev, mii->phy_id, MII_BMCR, BMCR_RESET);
	while ((mii->mdio_read(mii->dev, mii->phy_id, MII_BMCR) & BMCR_RESET) &&
	       --reads)
		udelay(PHY_RESET_WAIT_US);
}
