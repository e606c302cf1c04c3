// SPDX-License-Identifier: GPL-2.0
/*
 * velmo: interrupt handler and NAPI poll.
 *
 * Not written yet: nothing is posted on the rings before they are, so the
 * poll has no work and completes at once.
 */
#include <linux/interrupt.h>
#include <linux/netdevice.h>
#include "velmo.h"

irqreturn_t velmo_interrupt(int irq, void *dev_id)
{
	return IRQ_HANDLED;
}

int velmo_poll(struct napi_struct *napi, int budget)
{
	napi_complete_done(napi, 0);
	return 0;
}
