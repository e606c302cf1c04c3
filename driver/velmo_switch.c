// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: the switch registers behind MDIO address 31 (per-port fields,
 * port enables, isolation groups) and the private ioctls.
 *
 * Messages are printk without a level, the driver's convention: the
 * kernel's default level, and no level prefix in the text.
 */
#include <linux/kernel.h>
#include <linux/bits.h>
#include <linux/capability.h>
#include <linux/uaccess.h>
#include <linux/mii.h>
#include <linux/netdevice.h>
#include <linux/sockios.h>
#include "velmo.h"

/*
 * Read-modify-write of a second-bank register through the port's hook.
 * Each transaction is atomic, the pair is not: callers run under RTNL.
 */
static void icplus_switch_update(struct icplus_port *port, int reg,
				 u16 mask, u16 bits)
{
	int value = icplus_mdio_read(port->dev, SWITCH_BANK_B, reg);

	icplus_mdio_write(port->dev, SWITCH_BANK_B, reg, (value & ~mask) | bits);
}

/* Each port owns one byte lane of registers 26-29; bits 3 and 7 stay. */
static void icplus_set_cfg(struct icplus_port *port, u32 value, int field)
{
	int shift = SW_CFG_LANE_SHIFT(port->index) + field;

	icplus_switch_update(port, SW_PORT_CFG(port->index),
			     SW_CFG_FIELD << shift,
			     (value & SW_CFG_FIELD) << shift);
}

void icplus_set_cfg_hi(struct icplus_port *port, u32 value)
{
	icplus_set_cfg(port, value, SW_CFG_HI_SHIFT);
}

void icplus_set_cfg_lo(struct icplus_port *port, u32 value)
{
	icplus_set_cfg(port, value, SW_CFG_LO_SHIFT);
}

void icplus_port_enable(struct icplus_port *port, int on)
{
	u16 bit = SW_PORT_ENABLE(port->index);

	icplus_switch_update(port, SW_PORT_CTRL, bit, on ? bit : 0);
}

/*
 * Moves the port from its group into another one and rewrites the
 * forwarding masks of every port in either group: members of the new
 * group see each other, those left behind in the old one see the rest of
 * it, and a port moved to group 0 sees only the controller.
 */
int icplus_set_isolation(struct icplus_port *port, int group)
{
	struct velmo_priv *priv = port->priv;
	u32 bit = BIT(port->index);
	int old = port->isolation;
	u32 affected = 0;
	u32 remaining = 0;
	u32 joined = 0;
	u32 members;
	int q;

	if ((unsigned int)group >= VELMO_GROUPS)
		return -EINVAL;

	printk("%s: set isolation from %d to %d\n", port->dev->name, old, group);

	if (old) {
		affected = priv->group_members[old];
		priv->group_members[old] &= ~bit;
		remaining = priv->group_members[old];
	}
	port->isolation = group;
	if (group) {
		priv->group_members[group] |= bit;
		joined = priv->group_members[group];
	}
	affected |= joined;

	for (q = 0; q < VELMO_PORTS; q++) {
		if (!(affected & BIT(q)))
			continue;
		if (joined & BIT(q))
			members = joined;
		else if (remaining & BIT(q))
			members = remaining;
		else
			members = 0;
		icplus_switch_update(port, SW_FORWARD(q), SW_FORWARD_MASK,
				     SW_FORWARD_CPU | members);
	}
	icplus_switch_update(port, SW_PORT_CTRL, SW_GROUP_MASK, joined);

	port->isolation_cfg = group;
	return 0;
}

/* The reply to the two requests that both kinds of device answer. */
static void velmo_answer(struct velmo_priv *priv, int cmd,
			 struct velmo_ioctl_data *buf)
{
	if (cmd == VELMO_IOC_VERSION)
		buf->value = VELMO_IOCTL_VERSION;
	else
		buf->value = priv->board_index;
}

static int icplus_private_ioctl(struct net_device *dev, struct ifreq *rq,
				void __user *data, int cmd)
{
	struct icplus_port *port = netdev_priv(dev);
	struct velmo_ioctl_data buf;

	if (cmd < SIOCDEVPRIVATE || cmd > VELMO_IOC_LAST)
		return generic_mii_ioctl(&port->mii, if_mii(rq), cmd, NULL);
	if (cmd > ICPLUS_IOC_ISOLATION)
		return -EINVAL;
	if (cmd >= ICPLUS_IOC_CFG_HI && !capable(CAP_NET_ADMIN))
		return -EPERM;
	if (copy_from_user(&buf, data, sizeof(buf)))
		return -EINVAL;

	switch (cmd) {
	case ICPLUS_IOC_CFG_HI:
		icplus_set_cfg_hi(port, buf.value);
		port->cfg_hi = buf.value;
		break;
	case ICPLUS_IOC_CFG_LO:
		icplus_set_cfg_lo(port, buf.value);
		port->cfg_lo = buf.value;
		break;
	case ICPLUS_IOC_ISOLATION:
		return icplus_set_isolation(port, buf.value);
	default:
		velmo_answer(port->priv, cmd, &buf);
		break;
	}

	/* The fields above stay changed even when the copy back fails. */
	if (copy_to_user(data, &buf, sizeof(buf)))
		return -EINVAL;
	return 0;
}

static int velmo_private_ioctl(struct net_device *dev, void __user *data,
			       int cmd)
{
	struct velmo_ioctl_data buf;

	if (cmd != VELMO_IOC_VERSION && cmd != VELMO_IOC_BOARD)
		return -EINVAL;
	if (copy_from_user(&buf, data, sizeof(buf)))
		return -EINVAL;
	velmo_answer(netdev_priv(dev), cmd, &buf);
	if (copy_to_user(data, &buf, sizeof(buf)))
		return -EINVAL;
	return 0;
}

int icplus_ioctl(struct net_device *dev, struct ifreq *rq, int cmd)
{
	return icplus_private_ioctl(dev, rq, rq->ifr_data, cmd);
}

/* The main device has no MII registers of its own to offer. */
int velmo_ioctl(struct net_device *dev, struct ifreq *rq, int cmd)
{
	return velmo_private_ioctl(dev, rq->ifr_data, cmd);
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
/*
 * Newer kernels hand the private range over with its user pointer and
 * keep the MII requests for ndo_eth_ioctl.
 */
int icplus_siocdevprivate(struct net_device *dev, struct ifreq *rq,
			  void __user *data, int cmd)
{
	return icplus_private_ioctl(dev, rq, data, cmd);
}

int velmo_siocdevprivate(struct net_device *dev, struct ifreq *rq,
			 void __user *data, int cmd)
{
	return velmo_private_ioctl(dev, data, cmd);
}
#endif
