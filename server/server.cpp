/*
 * Opens the server's five sockets from a table of plans and shares the process between three of
 * them. open_server_sockets runs each plan through open_socket, and the descriptors go into the
 * server_state that the handlers are given. serve_one_pass waits on both raw sockets and the TFTP
 * socket and calls the handlers in a fixed order; the other two sockets are not waited on.
 */
#include "server.hpp"

#include <errno.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

#include "bootp.hpp"
#include "install.hpp"
#include "interface.hpp"
#include "ostream.hpp"
#include "standard_streams.hpp"
#include "tftp.hpp"

const socket_calls system_socket_calls = {socket, setsockopt, bind};

namespace {

enum socket_step_kind { enable_broadcast, bind_to_device, enable_address_reuse, bind_to_port };

struct socket_step {
	socket_step_kind kind;
	const char* message;
};

// The steps run in the order listed. port matters only to a bind_to_port step, so plans without
// one hold 0. step_count must match the list: unused entries are zero, which reads as
// enable_broadcast with a null message.
struct socket_plan {
	int type;
	int protocol;
	const char* create_message;
	uint16_t port;
	unsigned step_count;
	socket_step steps[4];
};

} // namespace

// In opening order: raw BOOTP, BOOTP, TFTP, raw install, install.
// clang-format off
static const socket_plan socket_plans[5] = {
	{SOCK_RAW, IPPROTO_UDP, "Could not create raw BOOTP socket: ", 0, 1,
	 {{bind_to_device, "Could not bind raw BOOTP socket to interface: "}}},
	{SOCK_DGRAM, 0, "Could not create BOOTP socket: ", bootp_server_port, 4,
	 {{enable_broadcast, "Could not enable BOOTP broadcast: "},
	  {bind_to_device, "Could not bind BOOTP socket to interface: "},
	  {enable_address_reuse, "Could not enable address reuse for BOOTP socket: "},
	  {bind_to_port, "Could not bind BOOTP socket: "}}},
	{SOCK_DGRAM, 0, "Could not create TFTP socket: ", tftp_port, 2,
	 {{enable_address_reuse, "Could not enable address reuse for TFTP socket: "},
	  {bind_to_port, "Could not bind TFTP socket: "}}},
	{SOCK_RAW, IPPROTO_UDP, "Could not create raw FERNLOAD socket: ", 0, 1,
	 {{bind_to_device, "Could not bind raw FERNLOAD socket to interface: "}}},
	{SOCK_DGRAM, 0, "Could not create FERNLOAD socket: ", install_port, 4,
	 {{enable_broadcast, "Could not enable FERNLOAD broadcast: "},
	  {bind_to_device, "Could not bind FERNLOAD socket to interface: "},
	  {enable_address_reuse, "Could not enable address reuse for FERNLOAD socket: "},
	  {bind_to_port, "Could not bind FERNLOAD socket: "}}},
};
// clang-format on

[[noreturn]] static void socket_failed(const char* message)
{
	cout << message << strerror(errno) << endl;
	exit(1);
}

static int open_socket(const socket_plan& plan, const install_options& options, const bound_device_name& device,
		       const socket_calls& calls)
{
	int socket = calls.open(AF_INET, plan.type, plan.protocol);
	if (socket < 0)
		socket_failed(plan.create_message);
	const int on = 1;
	for (unsigned index = 0; index < plan.step_count; ++index) {
		const socket_step& step = plan.steps[index];
		switch (step.kind) {
		case enable_broadcast:
			if (calls.set_option(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
				socket_failed(step.message);
			break;
		case bind_to_device:
			if (calls.set_option(socket, SOL_SOCKET, SO_BINDTODEVICE, device.bytes, sizeof device.bytes) <
				    0 &&
			    options.verbose)
				cout << step.message << strerror(errno) << endl;
			break;
		// Address reuse affects only a later bind, so the plans list this step before
		// bind_to_port.
		case enable_address_reuse:
			if (calls.set_option(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 && options.verbose)
				cout << step.message << strerror(errno) << endl;
			break;
		case bind_to_port: {
			sockaddr_in address;
			memset(&address, 0, sizeof address);
			address.sin_family = AF_INET;
			// The port is converted to network byte order, port 69 becoming the bytes 0 and 69;
			// server_ip.value is held in that order already and goes in unchanged.
			address.sin_port = htons(plan.port);
			address.sin_addr.s_addr = options.server_ip.value;
			if (calls.bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
				socket_failed(step.message);
			break;
		}
		}
	}
	return socket;
}

server_sockets open_server_sockets(const install_options& options, const socket_calls& calls)
{
	bound_device_name device = bound_device_name_of(options.interface);
	server_sockets sockets;
	// The indexes tie each field to its row in socket_plans. Reordering the table alone would
	// still compile but give the handlers the wrong sockets.
	sockets.raw_bootp = open_socket(socket_plans[0], options, device, calls);
	sockets.bootp = open_socket(socket_plans[1], options, device, calls);
	sockets.tftp = open_socket(socket_plans[2], options, device, calls);
	sockets.raw_install = open_socket(socket_plans[3], options, device, calls);
	sockets.install = open_socket(socket_plans[4], options, device, calls);
	return sockets;
}

server_state::server_state(const install_options& options, const server_sockets& sockets)
	: options(options)
	, sockets(sockets)
	, boot_images(boot_image_table)
{
	// Lookups start from a tree's header, so the trees are made empty before a handler can search
	// them.
	boot_clients_by_mac.set_empty();
	boot_clients_by_ip.set_empty();
	install_clients_by_mac.set_empty();
	memset(receive_buffer, 0, sizeof receive_buffer);
}

received_datagram raw_datagram_received(server_state& state, uint32_t length)
{
	// The cap has to come first: with a greater length the unsigned subtraction below would wrap
	// and memset would run far past the buffer. At exactly the full size nothing is left to clear.
	if (length > raw_receive_size)
		length = raw_receive_size;
	memset(state.receive_buffer + length, 0, raw_receive_size - length);
	return received_datagram{state.receive_buffer, length};
}

// Filled by position, in the order of the fields of pass_handlers.
const pass_handlers protocol_handlers = {handle_bootp, handle_tftp, handle_install};

void serve_one_pass(server_state& state, const pass_handlers& handlers)
{
	const server_sockets& sockets = state.sockets;
	// Built anew on each pass, because select overwrites the set with the sockets that are ready.
	fd_set readable;
	FD_ZERO(&readable);
	FD_SET(sockets.raw_bootp, &readable);
	FD_SET(sockets.tftp, &readable);
	FD_SET(sockets.raw_install, &readable);
	// select wants the highest descriptor plus one, whichever socket holds it: with 3, 5 and 6 for
	// raw BOOTP, TFTP and raw install, it is given 7.
	int highest = sockets.raw_bootp;
	if (sockets.tftp > highest)
		highest = sockets.tftp;
	if (sockets.raw_install > highest)
		highest = sockets.raw_install;
	if (select(highest + 1, &readable, nullptr, nullptr, nullptr) < 0) {
		cout << "Socket select error: " << strerror(errno) << endl;
		exit(1);
	}
	// A dropped or refused datagram ends the pass; the sockets still ready
	// are served after the next select.
	if (FD_ISSET(sockets.raw_bootp, &readable) && !handlers.bootp(state))
		return;
	// Readiness is tested first, since the TFTP handler's receive would otherwise block and hold
	// up the other sockets.
	if (FD_ISSET(sockets.tftp, &readable) && !handlers.tftp(state))
		return;
	if (FD_ISSET(sockets.raw_install, &readable))
		handlers.install(state);
}
