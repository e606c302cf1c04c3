/*
 * The last-level cache of the Marvell Armada 7040 SoC: its registers, 32 bits
 * wide, at fixed physical addresses, and the values the flush uses. Plain
 * numbers, for the assembly.
 */
#pragma once

#define ARMADA_LLC_WAY_MASK	0xF00087FC
#define ARMADA_LLC_ALL_WAYS	0xFFFFFFFF
#define ARMADA_LLC_CONTROL	0xF0008700
#define ARMADA_LLC_SYNC		0xF0008730
#define ARMADA_LLC_SYNC_BUSY_SHIFT	0	/* set while the flush runs */
