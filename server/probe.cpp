#include "probe.hpp"

#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "datagram.hpp"
#include "install.hpp"
#include "install_messages.hpp"
#include "interface.hpp"

static const uint32_t broadcast_address = 0xFFFFFFFF;

static bool datagram_within_half_a_millisecond(int socket)
{
	fd_set readable;
	FD_ZERO(&readable);
	FD_SET(socket, &readable);
	timeval wait = {0, 500};
	if (select(socket + 1, &readable, nullptr, nullptr, &wait) <= 0)
		return false;
	unsigned char buffer[raw_receive_size];
	return recv(socket, buffer, sizeof buffer, 0) > 0;
}

bool detect_concurrent_servers(const install_options& options)
{
	int probe = socket(AF_INET, SOCK_DGRAM, 0);
	// Without a socket there is nothing to ask with; start-up goes on.
	if (probe < 0)
		return false;

	// Failures of the options, the bind and the send leave the waits to answer.
	bound_device_name device = bound_device_name_of(options.interface);
	int on = 1;
	setsockopt(probe, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
	setsockopt(probe, SOL_SOCKET, SO_BINDTODEVICE, device.bytes, sizeof device.bytes);
	setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
	// Bound to the broadcast address, it hears every broadcast to the port.
	sockaddr_in everyone = ipv4_destination(broadcast_address, install_port);
	bind(probe, reinterpret_cast<const sockaddr*>(&everyone), sizeof everyone);

	install_frame ping;
	memset(&ping, 0, sizeof ping);
	format_payload_text(ping, "%s\n", message_ping.c_str());
	send_install_frame(probe, ping);

	bool answered = datagram_within_half_a_millisecond(probe) && datagram_within_half_a_millisecond(probe);
	close(probe);
	return answered;
}
