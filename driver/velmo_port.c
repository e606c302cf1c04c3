// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: port device operations and switch-tagged transmit.
 *
 * Not written yet: until it is, a port device opens and stops without
 * touching the board and drops what it is given to send.
 */
#include <linux/errno.h>
#include <linux/netdevice.h>
#include <linux/skbuff.h>
#include "velmo.h"

int icplus_open(struct net_device *dev)
{
	return 0;
}

int icplus_stop(struct net_device *dev)
{
	return 0;
}

netdev_tx_t icplus_start_xmit(struct sk_buff *skb, struct net_device *dev)
{
	dev_kfree_skb_any(skb);
	return NETDEV_TX_OK;
}

int icplus_set_mac_address(struct net_device *dev, void *addr)
{
	return -EOPNOTSUPP;
}

int icplus_change_mtu(struct net_device *dev, int new_mtu)
{
	return -EOPNOTSUPP;
}

void icplus_tx_timeout(struct net_device *dev, unsigned int txqueue)
{
}

struct net_device_stats *icplus_get_stats(struct net_device *dev)
{
	struct icplus_port *port = netdev_priv(dev);

	return &port->stats;
}
