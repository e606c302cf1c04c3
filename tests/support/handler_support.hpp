#pragma once

// What the handler tests and the handler fuzz targets share: the sockets of
// their state, a capture in place of every send, builders of the datagrams
// and package files that a device and the command line hand to the
// handlers, and the walk over the record trees that frees the records again.

#include <arpa/inet.h>
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bootp.hpp"
#include "datagram.hpp"
#include "install.hpp"
#include "rb_tree.hpp"
#include "server.hpp"

typedef std::vector<uint8_t> bytes;

// The sockets of the state that the tests and targets give the handlers:
// numbers that the capture records for the sockets that send. The raw
// sockets are not read, as each datagram is handed over directly; a test of
// a socket handler sets its own.
const int bootp_socket = 101;
const int tftp_socket = 102;
const int install_socket = 103;
const server_sockets handler_sockets = {-1, bootp_socket, tftp_socket, -1, install_socket};

struct captured_datagram {
	int socket;
	bytes data;
	uint32_t address; // host byte order
	uint16_t port;
};

// Every send of the handlers lands here once send_datagram is capture_send.
inline std::vector<captured_datagram> captured;
// The errno of a failing send; 0 lets sends succeed.
inline int send_error = 0;

inline ssize_t capture_send(int socket, const void* data, size_t length, const sockaddr_in& destination)
{
	if (send_error) {
		errno = send_error;
		return -1;
	}
	const uint8_t* first = static_cast<const uint8_t*>(data);
	captured.push_back({socket, bytes(first, first + length), ntohl(destination.sin_addr.s_addr),
			    ntohs(destination.sin_port)});
	return ssize_t(length);
}

inline void put_u16_le(bytes& data, uint16_t value)
{
	data.push_back(uint8_t(value));
	data.push_back(uint8_t(value >> 8));
}

inline void put_u32_le(bytes& data, uint32_t value)
{
	put_u16_le(data, uint16_t(value));
	put_u16_le(data, uint16_t(value >> 16));
}

inline void put_text(bytes& data, const std::string& text)
{
	data.insert(data.end(), text.begin(), text.end());
}

inline bytes operator+(bytes a, const bytes& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// A package file: the file header, a package header part with the name, an
// architecture part, and a part of a type the reader steps over that pads
// the file to `size` bytes (at least the size without it) with bytes that
// differ from offset to offset.
inline bytes package_bytes(const std::string& name, const std::string& arch, size_t size = 0)
{
	bytes parts;
	put_u16_le(parts, 1);
	put_u32_le(parts, 36);
	bytes header(36, 0);
	memcpy(header.data(), name.data(), name.size() < 16 ? name.size() : 16);
	parts.insert(parts.end(), header.begin(), header.end());
	put_u16_le(parts, 16);
	put_u32_le(parts, uint32_t(arch.size()));
	put_text(parts, arch);
	size_t bare = 8 + parts.size();
	if (size >= bare + 6) {
		size_t padding = size - bare - 6;
		put_u16_le(parts, 5);
		put_u32_le(parts, uint32_t(padding));
		for (size_t index = 0; index < padding; ++index)
			parts.push_back(uint8_t(index * 7 + index / 251));
	}
	bytes file;
	put_u32_le(file, 0xbad0f11e);
	put_u32_le(file, uint32_t(parts.size()));
	file.insert(file.end(), parts.begin(), parts.end());
	return file;
}

// An install-protocol frame as the raw socket delivers it: IPv4 and UDP
// headers, then the frame header and the payload.
inline bytes install_packet(const uint8_t* sender, uint16_t counter, uint16_t counter_echo, const bytes& payload,
			    uint16_t port = install_port)
{
	bytes packet(48 + payload.size(), 0);
	packet[0] = 0x45;
	packet[22] = uint8_t(port >> 8);
	packet[23] = uint8_t(port);
	memcpy(&packet[28], sender, 6);
	const uint16_t fields[3] = {uint16_t(payload.size()), counter, counter_echo};
	for (int index = 0; index < 3; ++index) {
		packet[42 + 2 * index] = uint8_t(fields[index]);
		packet[43 + 2 * index] = uint8_t(fields[index] >> 8);
	}
	std::copy(payload.begin(), payload.end(), packet.begin() + 48);
	return packet;
}

// Hands the packet to the install handler as the raw install socket would
// have put it into the receive buffer.
inline void answer_install_packet(server_state& state, const bytes& packet)
{
	memcpy(state.receive_buffer, packet.data(), packet.size());
	answer_install_frame(state, raw_datagram_received(state, uint32_t(packet.size())));
}

inline bytes text_payload(const std::string& text)
{
	bytes payload(text.begin(), text.end());
	payload.push_back(0);
	return payload;
}

inline bytes vendor_class(const std::string& text)
{
	bytes option = {60, uint8_t(text.size())};
	put_text(option, text);
	return option;
}

inline bytes client_architecture(uint16_t value)
{
	return {93, 2, uint8_t(value >> 8), uint8_t(value)};
}

// The device that the handler tests speak for unless they name another.
inline const uint8_t device_mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};

// A BOOTP request as the raw socket delivers it, with the fields that a
// request may get wrong.
struct bootp_request {
	uint8_t mac[6];
	bytes options;
	uint16_t port = bootp_server_port;
	uint8_t op = 1;
	uint8_t htype = 1;
	uint8_t hlen = 6;
	size_t length = 328;

	explicit bootp_request(const bytes& options, const uint8_t* from = device_mac) : options(options)
	{
		memcpy(mac, from, 6);
	}

	bytes packet() const
	{
		bytes data(length > 268 + options.size() ? length : 268 + options.size(), 0);
		data[0] = 0x45;
		data[22] = uint8_t(port >> 8);
		data[23] = uint8_t(port);
		data[28] = op;
		data[29] = htype;
		data[30] = hlen;
		const uint8_t xid[4] = {0xde, 0xad, 0xbe, 0xef};
		memcpy(&data[32], xid, 4);
		// flags, ciaddr and giaddr, which the reply does not echo
		data[38] = 0x80;
		data[40] = 192;
		data[52] = 172;
		memcpy(&data[56], mac, 6);
		for (int index = 6; index < 16; ++index)
			data[56 + index] = uint8_t(0xa0 + index);
		const uint8_t cookie[4] = {99, 130, 83, 99};
		memcpy(&data[264], cookie, 4);
		std::copy(options.begin(), options.end(), data.begin() + 268);
		data.resize(length);
		return data;
	}
};

// The nodes of a record tree, walked back from the header.
inline std::vector<tree_node*> nodes_of(rb_tree& records)
{
	std::vector<tree_node*> nodes;
	tree_node* position = &records.header;
	for (uint32_t index = 0; index < records.count; ++index) {
		tree::predecessor(position);
		nodes.push_back(position);
	}
	return nodes;
}

template <typename record>
record* record_of(tree_node* node, size_t node_offset)
{
	return reinterpret_cast<record*>(reinterpret_cast<char*>(node) - node_offset);
}

// Free every record, which the server itself never does, and empty the
// trees: a device seen after this is new.
inline void forget_boot_clients(server_state& state)
{
	for (tree_node* node : nodes_of(state.boot_clients_by_mac))
		free(record_of<boot_client>(node, offsetof(boot_client, mac_node)));
	state.boot_clients_by_mac.set_empty();
	state.boot_clients_by_ip.set_empty();
}

inline void forget_install_clients(server_state& state)
{
	for (tree_node* node : nodes_of(state.install_clients_by_mac)) {
		install_client* client = record_of<install_client>(node, offsetof(install_client, mac_node));
		client->files.clear();
		client->~install_client();
		free(client);
	}
	state.install_clients_by_mac.set_empty();
}
