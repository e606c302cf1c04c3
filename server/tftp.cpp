#include "tftp.hpp"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "bootp.hpp"
#include "datagram.hpp"
#include "standard_streams.hpp"
#include "options.hpp"
#include "record_trees.hpp"
#include "server.hpp"

static const uint16_t opcode_read_request = 1;
static const uint16_t opcode_data = 3;
static const uint16_t opcode_acknowledgement = 4;

static const uint32_t opcode_offset = 0;
static const uint32_t block_number_offset = 2;
static const uint32_t data_offset = 4;
// A request carries at least its opcode and a block number.
static const uint32_t request_minimum_length = data_offset;
// Opcode, block number and one full block.
static const uint32_t tftp_packet_size = data_offset + tftp_block_size;

static uint32_t min_u32(uint32_t a, uint32_t b)
{
	return a < b ? a : b;
}

// Block n carries the image bytes [(n - 1) * 1452, n * 1452), cut to the
// image; returns the length of the data packet built in `packet`.
static uint32_t build_data_block(unsigned char* packet, const boot_client& client, uint32_t block)
{
	memset(packet, 0, tftp_packet_size);
	put_big_endian_16(packet, opcode_offset, opcode_data);
	put_big_endian_16(packet, block_number_offset, uint16_t(block));
	uint32_t offset = (block - 1) * tftp_block_size;
	uint32_t from = min_u32(offset, client.image_size);
	uint32_t to = min_u32(offset + tftp_block_size, client.image_size);
	memcpy(packet + data_offset, client.image_start + from, to - from);
	return data_offset + (to - from);
}

// The last block of a transfer is the first one shorter than a full block:
// an empty one when the image is a multiple of the block size.
static bool is_last_block(uint32_t block, uint32_t image_size)
{
	return block >= 1 && (block - 1) * tftp_block_size <= image_size && image_size < block * tftp_block_size;
}

bool answer_tftp_request(server_state& state, const received_datagram& received)
{
	const install_options& options = state.options;
	ip_address sender_address = {received.sender.sin_addr.s_addr};
	datagram_reader request = received.reader();
	if (request.length < request_minimum_length) {
		if (options.verbose)
			cout << "Received a truncated TFTP request from " << sender_address << endl;
		return false;
	}
	const boot_client* client = find_boot_client_by_ip(state.boot_clients_by_ip, sender_address);
	if (!client) {
		cout << "Missing session for TFTP request from " << sender_address << endl;
		return false;
	}

	uint16_t opcode = request.big_endian_16(opcode_offset);
	if (opcode != opcode_read_request && opcode != opcode_acknowledgement)
		return true;
	// Computed in 32 bits: the acknowledgement of block 65535 asks for block
	// 65536, which goes out with block number 0.
	uint32_t block = opcode == opcode_read_request ? 1 : uint32_t(request.big_endian_16(block_number_offset)) + 1;

	unsigned char packet[tftp_packet_size];
	uint32_t packet_length = build_data_block(packet, *client, block);
	if (send_datagram(state.sockets.tftp, packet, packet_length, received.sender) < 0) {
		int error = errno;
		cout << "Failed to send TFTP reply to " << sender_address << endl;
		cout << "TFTP send error: " << strerror(error) << endl;
	}
	if (opcode == opcode_acknowledgement && is_last_block(block - 1, client->image_size))
		cout << "Booting device " << client->mac << " into setup mode" << endl;
	return true;
}

bool handle_tftp(server_state& state)
{
	unsigned char datagram[tftp_packet_size];
	memset(datagram, 0, sizeof datagram);
	sockaddr_in sender;
	memset(&sender, 0, sizeof sender);
	socklen_t sender_length = sizeof sender;
	ssize_t received = recvfrom(state.sockets.tftp, datagram, sizeof datagram, 0,
				    reinterpret_cast<sockaddr*>(&sender), &sender_length);
	if (received < 0) {
		int error = errno;
		cout << "TFTP receive error: " << strerror(error) << endl;
		return false;
	}
	return answer_tftp_request(state, received_datagram{datagram, uint32_t(received), sender});
}
