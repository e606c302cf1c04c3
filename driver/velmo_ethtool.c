// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: ethtool operations of the port devices.
 *
 * Not written yet: until they are, every operation reports nothing.
 */
#include <linux/errno.h>
#include <linux/ethtool.h>
#include <linux/netdevice.h>
#include "velmo.h"

static void icplus_get_drvinfo(struct net_device *dev,
			       struct ethtool_drvinfo *info)
{
}

static u32 icplus_get_link(struct net_device *dev)
{
	return 0;
}

static void icplus_self_test(struct net_device *dev,
			     struct ethtool_test *test, u64 *results)
{
}

static int icplus_get_sset_count(struct net_device *dev, int set)
{
	return -EOPNOTSUPP;
}

static int icplus_get_link_ksettings(struct net_device *dev,
				     struct ethtool_link_ksettings *cmd)
{
	return -EOPNOTSUPP;
}

static int icplus_set_link_ksettings(struct net_device *dev,
				     const struct ethtool_link_ksettings *cmd)
{
	return -EOPNOTSUPP;
}

const struct ethtool_ops icplus_ethtool_ops = {
	.get_drvinfo		= icplus_get_drvinfo,
	.get_link		= icplus_get_link,
	.self_test		= icplus_self_test,
	.get_sset_count		= icplus_get_sset_count,
	.get_link_ksettings	= icplus_get_link_ksettings,
	.set_link_ksettings	= icplus_set_link_ksettings,
};
