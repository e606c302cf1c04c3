#include "complaint.hpp"

// A complaint about a device is repeated only after this long.
static const uint32_t complaint_quiet_seconds = 40;

bool complaint_due(uint32_t& stamp, uint32_t now)
{
	if (uint32_t(now - stamp) <= complaint_quiet_seconds)
		return false;
	stamp = now;
	return true;
}
