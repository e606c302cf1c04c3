/*
 * Works out which interface and addresses to serve on, and waits for an interface's link. The
 * match walks the system's address list and fills in what the options lack: the interface name
 * from a client address, or a client address from the interface. A failed match is returned to the
 * caller, while an unreadable link state ends the process.
 */
#include "interface.hpp"

#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ostream.hpp"
#include "standard_streams.hpp"

static ip_address from_host_order(uint32_t value)
{
	ip_address address;
	address.value = htonl(value);
	return address;
}

ip_address next_host_address(ip_address address, ip_address netmask)
{
	uint32_t ip = address.host_order();
	uint32_t mask = netmask.host_order();
	uint32_t first = (ip & mask) + 1;
	uint32_t last = (ip | ~mask) - 1;
	uint32_t next = ip + 1;
	return from_host_order(last < next ? first : next);
}

[[noreturn]] static void link_check_failed(const string& name)
{
	cout << "Could not check interface " << name << " status: " << strerror(errno) << endl;
	exit(1);
}

bound_device_name bound_device_name_of(const string& interface)
{
	bound_device_name name;
	memset(name.bytes, 0, sizeof name.bytes);
	// The copy stops one short of IFNAMSIZ, so the zero fill always leaves a terminator, even
	// after a cut name.
	strncpy(name.bytes, interface.c_str(), IFNAMSIZ - 1);
	return name;
}

void wait_for_link_up(const string& name)
{
	int query = socket(AF_INET, SOCK_DGRAM, 0);
	if (query < 0)
		link_check_failed(name);
	ifreq request;
	memset(&request, 0, sizeof request);
	strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
	cout << "Waiting for Link-UP on " << name << endl;
	// Both flags must be set together: an interface that is up but not running is asked again
	// after a second.
	const short up_and_running = IFF_UP | IFF_RUNNING;
	for (;;) {
		if (ioctl(query, SIOCGIFFLAGS, &request) < 0)
			link_check_failed(name);
		if ((request.ifr_flags & up_and_running) == up_and_running)
			break;
		sleep(1);
	}
	close(query);
}

static bool in_subnet(ip_address address, ip_address interface_address, ip_address netmask)
{
	// XOR leaves the bits that differ and the mask keeps those of the network part. Both sides are
	// in network order, so no conversion is needed.
	return ((address.value ^ interface_address.value) & netmask.value) == 0;
}

static ip_address entry_address(const sockaddr* address)
{
	ip_address result;
	result.value = reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
	return result;
}

bool match_interface_address(install_options& options)
{
	bool by_interface = !options.interface.empty();
	bool by_client = options.client_ip.value != 0;
	if (!by_interface && !by_client)
		return false;
	ifaddrs* entries = nullptr;
	// A list that cannot be had is taken as empty: the caller's message follows.
	if (getifaddrs(&entries) < 0)
		return false;
	bool found = false;
	for (ifaddrs* entry = entries; entry && !found; entry = entry->ifa_next) {
		if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
			continue;
		ip_address address = entry_address(entry->ifa_addr);
		ip_address netmask = entry_address(entry->ifa_netmask);
		if (by_interface && !(options.interface == entry->ifa_name))
			continue;
		if (by_client && !in_subnet(options.client_ip, address, netmask))
			continue;
		found = true;
		options.server_ip = address;
		options.netmask = netmask;
		// When both the interface and the client address were given, neither is changed; only the
		// server address and netmask are filled in.
		if (!by_interface) {
			options.interface = entry->ifa_name;
			cout << "Using interface " << options.interface << endl;
		} else if (!by_client) {
			options.client_ip = next_host_address(address, netmask);
			cout << "Using client IP " << options.client_ip << endl;
		}
	}
	freeifaddrs(entries);
	return found;
}
