#pragma once

#include <stdint.h>

// The throttle of the complaints about one device: due when more than 40
// seconds (unsigned 32-bit difference) have passed since the stamp was last
// renewed; a due complaint renews the stamp. The caller prints its line only
// when due, and drops the request either way.
bool complaint_due(uint32_t& stamp, uint32_t now);
