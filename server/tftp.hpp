#pragma once

#include <stdint.h>

struct received_datagram;
struct server_state;

const uint16_t tftp_port = 69;

// Blocks are cut straight out of the image, 1452 bytes each, without
// negotiation.
const uint32_t tftp_block_size = 1452;

// Serves the readable TFTP socket: reads one datagram with its sender and
// answers it from the sender's boot_client in boot_clients_by_ip. True when
// the pass goes on with the raw install socket (a block was sent or its send
// failure reported, or the opcode was ignored); false after a receive error,
// a truncated request or an unknown sender.
bool handle_tftp(server_state& state);

// The same for a datagram already received, with its sender.
bool answer_tftp_request(server_state& state, const received_datagram& received);
