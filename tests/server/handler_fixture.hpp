#pragma once

// What the handler tests share: the state that main keeps (options, record
// trees, receive buffer), a capture in place of every send, a clock that the
// test sets, the lines printed on descriptor 1, and package files written
// into a folder of the test's own.

#include <gtest/gtest.h>

#include <dirent.h>
#include <stddef.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bootp.hpp"
#include "datagram.hpp"
#include "install.hpp"
#include "options.hpp"
#include "rb_tree.hpp"
#include "record_trees.hpp"
#include "server.hpp"

typedef std::vector<uint8_t> bytes;

struct captured_datagram {
	int socket;
	bytes data;
	uint32_t address; // host byte order
	uint16_t port;
};

// Every send of the handlers lands here while a handler_fixture runs.
inline std::vector<captured_datagram> captured;
// The errno of a failing send; 0 lets sends succeed.
inline int send_error = 0;
inline uint32_t clock_now = 0;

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

inline uint32_t test_clock()
{
	return clock_now;
}

// Runs the action with descriptor 1 pointed at a temporary file and returns
// the lines it printed. Nothing of the test itself may print meanwhile.
inline std::vector<std::string> printed_by(const std::function<void()>& action)
{
	fflush(stdout);
	FILE* file = tmpfile();
	int saved = dup(1);
	dup2(fileno(file), 1);
	action();
	dup2(saved, 1);
	close(saved);
	std::string text;
	rewind(file);
	for (int c; (c = fgetc(file)) != EOF;)
		text.push_back(char(c));
	fclose(file);
	std::vector<std::string> lines;
	size_t start = 0;
	for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
		lines.push_back(text.substr(start, end - start));
	if (start < text.size())
		lines.push_back(text.substr(start) + "<no line end>");
	return lines;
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
			    uint16_t port = 5000)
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

inline bytes text_payload(const std::string& text)
{
	bytes payload(text.begin(), text.end());
	payload.push_back(0);
	return payload;
}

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

template <typename record> record* record_of(tree_node* node, size_t node_offset)
{
	return reinterpret_cast<record*>(reinterpret_cast<char*>(node) - node_offset);
}

class handler_fixture : public ::testing::Test {
protected:
	static constexpr int bootp_socket = 101;
	static constexpr int tftp_socket = 102;
	static constexpr int install_socket = 103;

	install_options options;
	// The raw sockets are read only by the socket handlers, whose tests set
	// them.
	server_state state{options, server_sockets{-1, bootp_socket, tftp_socket, -1, install_socket}};
	rb_tree& boot_clients_by_mac = state.boot_clients_by_mac;
	rb_tree& boot_clients_by_ip = state.boot_clients_by_ip;
	rb_tree& install_clients_by_mac = state.install_clients_by_mac;
	unsigned char (&receive_buffer)[raw_receive_size] = state.receive_buffer;
	std::string folder;

	void SetUp() override
	{
		boot_clients_by_mac.set_empty();
		boot_clients_by_ip.set_empty();
		install_clients_by_mac.set_empty();
		memset(receive_buffer, 0, sizeof receive_buffer);
		captured.clear();
		send_error = 0;
		clock_now = 1000000;
		send_datagram = capture_send;
		calendar_seconds = test_clock;
		char pattern[] = "/tmp/fernload-handler-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		folder = pattern;
	}

	void TearDown() override
	{
		forget_devices();
		// A list leaves its nodes alone when it goes.
		options.packages.clear();
		send_datagram = saved_sender;
		calendar_seconds = saved_clock;
		if (DIR* directory = opendir(folder.c_str())) {
			while (dirent* entry = readdir(directory))
				if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
					unlink((folder + "/" + entry->d_name).c_str());
			closedir(directory);
		}
		rmdir(folder.c_str());
	}

	// Frees every record, which the server itself never does, and empties
	// the trees: a device seen after this is new.
	void forget_devices()
	{
		for (tree_node* node : nodes_of(boot_clients_by_mac))
			free(record_of<boot_client>(node, offsetof(boot_client, mac_node)));
		for (tree_node* node : nodes_of(install_clients_by_mac)) {
			install_client* client = record_of<install_client>(node, offsetof(install_client, mac_node));
			client->files.clear();
			client->~install_client();
			free(client);
		}
		boot_clients_by_mac.set_empty();
		boot_clients_by_ip.set_empty();
		install_clients_by_mac.set_empty();
	}

	// Hands the datagram to the install handler as the raw socket would have
	// put it into the receive buffer.
	void answer_install(const bytes& packet)
	{
		memcpy(receive_buffer, packet.data(), packet.size());
		answer_install_frame(state, uint32_t(packet.size()));
	}

	std::string write_file(const std::string& name, const bytes& data)
	{
		std::string path = folder + "/" + name;
		FILE* file = fopen(path.c_str(), "wb");
		EXPECT_NE(file, nullptr) << path;
		if (file) {
			fwrite(data.data(), 1, data.size(), file);
			fclose(file);
		}
		return path;
	}

	// Writes the file and gives its path to the options, as the command line
	// would.
	std::string add_package(const std::string& name, const bytes& data)
	{
		std::string path = write_file(name, data);
		options.packages.push_back(string(path.c_str()));
		return path;
	}

	static bytes read_file(const std::string& path)
	{
		bytes data;
		if (FILE* file = fopen(path.c_str(), "rb")) {
			for (int c; (c = fgetc(file)) != EOF;)
				data.push_back(uint8_t(c));
			fclose(file);
		}
		return data;
	}

private:
	datagram_sender saved_sender = send_datagram;
	seconds_clock saved_clock = calendar_seconds;
};

inline std::string mac_text(const uint8_t* mac)
{
	char text[18];
	snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
	return text;
}

inline uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
	return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}
