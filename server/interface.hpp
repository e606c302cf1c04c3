#pragma once

#include <net/if.h>

#include "ip_address.hpp"
#include "options.hpp"
#include "string.hpp"

// The host address after `address` in its subnet, from the last host address
// back to the first.
ip_address next_host_address(ip_address address, ip_address netmask);

// The interface name as the sockets are bound to it: cut to IFNAMSIZ - 1
// characters in a zero-filled buffer, all of which SO_BINDTODEVICE is given
// (twice the name buffer, the length it has always been given).
struct bound_device_name {
	char bytes[2 * IFNAMSIZ];
};
bound_device_name bound_device_name_of(const string& interface);

// Returns once the interface is up and running; exits with status 1 when its
// state cannot be read.
void wait_for_link_up(const string& name);

// Fills the interface, server address, netmask or first client address from
// the first interface address that fits what the options already hold.
bool match_interface_address(install_options& options);
