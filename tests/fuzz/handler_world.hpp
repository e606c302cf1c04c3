#pragma once

// What the handler targets share: the state that main keeps for the life of
// the server (options, record trees), a capture in place of every send, a
// clock that moves on with every input, and the package files of the
// command line written into a folder of the target's own.

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "boot_image.hpp"
#include "bootp.hpp"
#include "datagram.hpp"
#include "install.hpp"
#include "options.hpp"
#include "rb_tree.hpp"
#include "record_trees.hpp"
#include "server.hpp"

[[noreturn]] inline void fuzz_failure(const char* target, const char* what)
{
	fprintf(stderr, "%s: %s\n", target, what);
	abort();
}

static const int bootp_socket = 101;
static const int tftp_socket = 102;
static const int install_socket = 103;

// The state that main keeps, around the target's options; the raw sockets
// are never read, as the targets hand each datagram over themselves.
inline server_state* make_server_state(const install_options& options)
{
	return new server_state(options, server_sockets{-1, bootp_socket, tftp_socket, -1, install_socket});
}

// The datagrams the handlers sent while one input was handled.
struct sent_datagram {
	int socket;
	uint32_t address; // host byte order
	uint16_t port;
	uint32_t length;
	unsigned char bytes[2048];
};

inline sent_datagram sent[4];
inline uint32_t sent_count = 0;
inline uint32_t fuzz_clock = 1000000;

inline ssize_t capture_send(int socket, const void* bytes, size_t length, const sockaddr_in& destination)
{
	// No handler answers one datagram with more than one.
	if (sent_count == sizeof sent / sizeof sent[0] || length > sizeof sent[0].bytes)
		fuzz_failure("capture", "too many or too long datagrams for one input");
	sent_datagram& datagram = sent[sent_count++];
	datagram.socket = socket;
	datagram.address = ntohl(destination.sin_addr.s_addr);
	datagram.port = ntohs(destination.sin_port);
	datagram.length = uint32_t(length);
	memcpy(datagram.bytes, bytes, length);
	return ssize_t(length);
}

// Thirteen seconds per input: a complaint repeated by every input is due
// every fourth time.
inline uint32_t fuzz_seconds()
{
	fuzz_clock += 13;
	return fuzz_clock;
}

// Points the handlers' ways out at the capture and the console at /dev/null.
inline void divert_output()
{
	send_datagram = capture_send;
	calendar_seconds = fuzz_seconds;
	int null = open("/dev/null", O_WRONLY);
	if (null < 0 || dup2(null, 1) < 0)
		fuzz_failure("setup", "cannot point the console at /dev/null");
	close(null);
}

inline void start_input()
{
	sent_count = 0;
}

inline void put_u16_le(unsigned char* at, uint16_t value)
{
	at[0] = uint8_t(value);
	at[1] = uint8_t(value >> 8);
}

inline void put_u32_le(unsigned char* at, uint32_t value)
{
	put_u16_le(at, uint16_t(value));
	put_u16_le(at + 2, uint16_t(value >> 16));
}

// A folder of the target's own, removed at exit.
inline char fuzz_folder[64];

inline void remove_fuzz_folder()
{
	char command[96];
	snprintf(command, sizeof command, "rm -rf '%s'", fuzz_folder);
	if (system(command) != 0)
		fprintf(stderr, "cannot remove %s\n", fuzz_folder);
}

inline void make_fuzz_folder(const char* target)
{
	snprintf(fuzz_folder, sizeof fuzz_folder, "/tmp/fernload-fuzz-%s-XXXXXX", target);
	if (!mkdtemp(fuzz_folder))
		fuzz_failure(target, "cannot make a folder");
	atexit(remove_fuzz_folder);
}

// Writes the bytes to the named file of the folder; returns its path.
inline string write_fuzz_file(const char* name, const void* bytes, size_t length)
{
	char path[128];
	snprintf(path, sizeof path, "%s/%s", fuzz_folder, name);
	FILE* file = fopen(path, "wb");
	if (!file || fwrite(bytes, 1, length, file) != length || fclose(file) != 0)
		fuzz_failure("setup", "cannot write a file");
	return string(path);
}

// A package file of `size` bytes (at least 62): the file header, a package
// header part with the name, an architecture part and a part that the reader
// steps over, filled with bytes that differ from offset to offset.
inline string write_package(const char* file_name, const char* name, const char* arch, size_t size)
{
	size_t arch_length = strlen(arch);
	size_t bare = 8 + 6 + 36 + 6 + arch_length + 6;
	if (size < bare)
		size = bare;
	unsigned char* bytes = static_cast<unsigned char*>(calloc(1, size));
	unsigned char* at = bytes;
	put_u32_le(at, 0xbad0f11e);
	put_u32_le(at + 4, uint32_t(size - 8));
	at += 8;
	put_u16_le(at, 1);
	put_u32_le(at + 2, 36);
	memcpy(at + 6, name, strlen(name) < 16 ? strlen(name) : 16);
	at += 6 + 36;
	put_u16_le(at, 16);
	put_u32_le(at + 2, uint32_t(arch_length));
	memcpy(at + 6, arch, arch_length);
	at += 6 + arch_length;
	put_u16_le(at, 5);
	put_u32_le(at + 2, uint32_t(size - bare));
	at += 6;
	for (size_t index = 0; at + index < bytes + size; ++index)
		at[index] = uint8_t(index * 7 + index / 251 + name[0]);
	string path = write_fuzz_file(file_name, bytes, size);
	free(bytes);
	return path;
}

// The nodes of a record tree, walked back from the header.
template <typename visit> void for_each_node(rb_tree& records, visit&& each)
{
	tree_node* position = &records.header;
	for (uint32_t count = records.count; count > 0; --count) {
		tree::predecessor(position);
		tree_node* node = position;
		each(node);
	}
}

// The server never frees a record. A target that has seen this many devices
// forgets them all (the next frame of each is then its first), so that its
// memory stays bounded over millions of inputs.
const uint32_t remembered_devices = 4096;

inline void forget_boot_clients(rb_tree& by_mac, rb_tree& by_ip)
{
	// Collected first: the walk must not step through freed nodes.
	boot_client** records = static_cast<boot_client**>(calloc(by_mac.count + 1, sizeof(boot_client*)));
	uint32_t count = 0;
	for_each_node(by_mac, [&](tree_node* node) {
		records[count++] = reinterpret_cast<boot_client*>(reinterpret_cast<char*>(node) -
								   offsetof(boot_client, mac_node));
	});
	for (uint32_t index = 0; index < count; ++index)
		free(records[index]);
	free(records);
	by_mac.set_empty();
	by_ip.set_empty();
}

inline void forget_install_clients(rb_tree& by_mac)
{
	install_client** records = static_cast<install_client**>(calloc(by_mac.count + 1, sizeof(install_client*)));
	uint32_t count = 0;
	for_each_node(by_mac, [&](tree_node* node) {
		records[count++] = reinterpret_cast<install_client*>(reinterpret_cast<char*>(node) -
								     offsetof(install_client, mac_node));
	});
	for (uint32_t index = 0; index < count; ++index) {
		records[index]->files.clear();
		records[index]->~install_client();
		free(records[index]);
	}
	free(records);
	by_mac.set_empty();
}

// The boot images of the BOOTP and TFTP targets, sizes around the block size:
// one byte, less than a block, exactly one, one and a byte, exactly two, a bit
// more, exactly three; and two images that the build was not given.
static uint8_t fuzz_image_bytes[18266];

static const boot_image fuzz_images[] = {
	{0x83, "mips", fuzz_image_bytes, 100},
	{0x8a, "mmips", fuzz_image_bytes + 100, 0},
	{0x81, "powerpc", fuzz_image_bytes + 100, 1452},
	{0x82, "e500", fuzz_image_bytes + 1552, 2904},
	{0x87, "440", fuzz_image_bytes + 4456, 1},
	{0x89, "arm", fuzz_image_bytes + 4457, 3000},
	{0x8b, "arm64", fuzz_image_bytes + 7457, 4356},
	{0x8c, "arm64_uefi", fuzz_image_bytes + 11813, 5000},
	{0x88, "tile", fuzz_image_bytes + 16813, 0},
	{0x8f, "x86_64", fuzz_image_bytes + 16813, 1453},
	{0xffffffff, nullptr, fuzz_image_bytes + 18266, 0},
};

inline void fill_fuzz_images()
{
	for (size_t index = 0; index < sizeof fuzz_image_bytes; ++index)
		fuzz_image_bytes[index] = uint8_t(index * 31 + index / 199);
}
