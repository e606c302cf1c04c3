#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "list.hpp"
#include "mac_address.hpp"
#include "rb_tree.hpp"
#include "string.hpp"

struct received_datagram;
struct server_state;

// The header of every install-protocol frame, little-endian on the wire as
// on this host. The server's frames carry the all-zero server_mac as sender.
struct frame_header {
	mac_address sender_mac;
	mac_address target_mac;
	uint16_t reserved;
	uint16_t payload_length;
	uint16_t counter;
	uint16_t counter_echo;
};
static_assert(sizeof(frame_header) == 20, "frame header is 20 bytes on the wire");

const uint16_t install_port = 5000;
const uint32_t frame_payload_limit = 1024;

// A frame as it is built: the header, then room for the longest payload;
// header.payload_length + 20 bytes of it are sent.
struct install_frame {
	frame_header header;
	unsigned char payload[frame_payload_limit];
};
static_assert(sizeof(install_frame) == 1044, "a frame is built in 1044 bytes");

// Formats the payload text of a frame with a limit of 1024 bytes including
// its NUL (a longer text is cut), which is sent too; sets and returns
// header.payload_length, the text's length plus 1.
uint16_t format_payload_text(install_frame& frame, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Broadcasts the frame's header and payload to port 5000; the result of
// send_datagram.
ssize_t send_install_frame(int socket, const install_frame& frame);

// The texts of a discovery that a device record keeps.
const uint32_t device_field_count = 7;

// One record per device that ever sent a frame other than PING, linked into
// install_clients_by_mac and never freed.
struct install_client {
	mac_address mac;
	uint32_t system_complaint_time;
	uint32_t space_complaint_time;
	// Fields 1 to 7 of the last accepted discovery: [1] is echoed in the
	// offer, [3] is the device's package architecture.
	string device_fields[device_field_count];
	uint32_t free_space;
	// Paths still to send; an empty path is the empty configuration script.
	list<string> files;
	// Position in the first file; -1 when the next RETR announces it. 64
	// bits wide, as a package file may be up to 4 GiB long.
	int64_t file_offset;
	uint16_t counter;
	// The last frame sent to the device; all zero before the first.
	install_frame kept_frame;
	tree_node mac_node;
	bool installed;
};

// Serves the readable raw install socket: reads one datagram into the
// state's receive buffer and answers it, with at most one frame, through the
// install socket. The pass always ends after it. A finished device ends the
// process with status 0 unless multi_install is set.
void handle_install(server_state& state);

// The same for a datagram already received (a whole IPv4 packet); nothing
// past its length is read.
void answer_install_frame(server_state& state, const received_datagram& received);
