// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: descriptor rings and the main device's open and stop.
 *
 * Not written yet: until the rings are, the main device opens and stops
 * without touching the controller.
 */
#include <linux/netdevice.h>
#include "velmo.h"

int velmo_open(struct net_device *dev)
{
	return 0;
}

int velmo_stop(struct net_device *dev)
{
	return 0;
}
