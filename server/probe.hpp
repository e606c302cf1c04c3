#pragma once

#include "options.hpp"

// Asks the segment whether another server listens: broadcasts a PING to the
// install port and takes a second datagram for that port within two waits of
// 500 microseconds (the first is, as a rule, its own PING) as another
// server's answer. Prints nothing.
bool detect_concurrent_servers(const install_options& options);
