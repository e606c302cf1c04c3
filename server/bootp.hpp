#pragma once

#include <stdint.h>

#include "ip_address.hpp"
#include "mac_address.hpp"
#include "rb_tree.hpp"

struct received_datagram;
struct server_state;

const uint16_t bootp_server_port = 67;
const uint16_t bootp_client_port = 68;

// One record per device that ever sent a BOOTP request; kept for the life
// of the process in boot_clients_by_mac and, once it has an address, in
// boot_clients_by_ip. Allocated zero-filled.
struct boot_client {
	mac_address mac;
	uint32_t arch_complaint_time;
	uint32_t ignore_complaint_time;
	ip_address address;
	// A view into the image bytes of boot_image_table, never copied.
	const unsigned char* image_start;
	uint32_t image_size;
	tree_node mac_node;
	tree_node ip_node;
};

// Serves the readable raw BOOTP socket: reads one datagram into the state's
// receive buffer and answers it through the BOOTP socket. True when a reply
// was attempted, so that the pass goes on with the TFTP socket; false when
// the pass ends here. install_clients_by_mac is read for the installed flag
// under -o.
bool handle_bootp(server_state& state);

// The same for a datagram already received (a whole IPv4 packet); nothing
// past its length is read. The image is chosen from the state's boot_images.
bool answer_bootp_request(server_state& state, const received_datagram& received);
