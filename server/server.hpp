#pragma once

#include <stdint.h>
#include <sys/socket.h>

#include "boot_image.hpp"
#include "datagram.hpp"
#include "options.hpp"
#include "rb_tree.hpp"

struct server_sockets {
	int raw_bootp;   // sees every UDP datagram of the interface: BOOTP requests
	int bootp;       // sends BOOTP replies
	int tftp;        // receives TFTP requests, sends blocks
	int raw_install; // sees every UDP datagram of the interface: install frames
	int install;     // sends install frames
};

// The calls with which the sockets are opened; tests stand in for them.
struct socket_calls {
	int (*open)(int domain, int type, int protocol);
	int (*set_option)(int socket, int level, int name, const void* value, socklen_t length);
	int (*bind)(int socket, const sockaddr* address, socklen_t length);
};
extern const socket_calls system_socket_calls;

// Opens the five sockets, bound to the interface and the server address. A
// failure to create, to enable broadcast or to bind prints its line and ends
// the process with status 1; a failure to bind to the device or to enable
// address reuse is printed only with -v.
server_sockets open_server_sockets(const install_options& options, const socket_calls& calls);

// Everything main keeps for the life of the process: the context that every
// handler is given.
struct server_state {
	const install_options& options;
	rb_tree boot_clients_by_mac;
	rb_tree boot_clients_by_ip;
	rb_tree install_clients_by_mac;
	server_sockets sockets;
	// The images that BOOTP chooses from: boot_image_table, unless a test
	// gives its own.
	const boot_image* boot_images;
	// Both raw sockets are read into it.
	unsigned char receive_buffer[raw_receive_size];

	server_state(const install_options& options, const server_sockets& sockets);
	server_state(const server_state&) = delete;
	server_state& operator=(const server_state&) = delete;
};

// The datagram of `length` bytes that a raw socket's recv has just put into
// the receive buffer. The bytes past it are zeroed: nothing of an earlier,
// longer datagram stays behind it.
received_datagram raw_datagram_received(server_state& state, uint32_t length);

// The three handlers of a pass. The BOOTP and TFTP handlers answer whether
// the pass goes on to the next socket; the install handler always ends it.
struct pass_handlers {
	bool (*bootp)(server_state& state);
	bool (*tftp)(server_state& state);
	void (*install)(server_state& state);
};
extern const pass_handlers protocol_handlers;

// Waits without time-out until a socket is readable, then serves at most one
// datagram of each ready socket in the order raw BOOTP, TFTP, raw install.
// A select failure prints its line and ends the process with status 1.
void serve_one_pass(server_state& state, const pass_handlers& handlers);
