#include "complaint.hpp"

bool complaint_due(uint32_t& stamp, uint32_t now)
{
	if (uint32_t(now - stamp) <= 40)
		return false;
	stamp = now;
	return true;
}
