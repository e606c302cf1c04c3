#pragma once

// What the handler targets share besides handler_support.hpp: the state
// that main keeps for the life of the server, a clock that moves on with
// every input, the console with the check of what an input printed, and the
// package files of the command line written into a folder of the target's
// own.

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "boot_image.hpp"
#include "bootp.hpp"
#include "datagram.hpp"
#include "handler_support.hpp"
#include "install.hpp"
#include "options.hpp"
#include "rb_tree.hpp"
#include "record_trees.hpp"
#include "server.hpp"
#include "temporary_files.hpp"

[[noreturn]] inline void fuzz_failure(const char* target, const char* what)
{
	fprintf(stderr, "%s: %s\n", target, what);
	abort();
}

// The state that main keeps, around the target's options.
inline server_state* make_server_state(const install_options& options)
{
	return new server_state(options, handler_sockets);
}

inline uint32_t fuzz_clock = 1000000;

// Thirteen seconds per input: a complaint repeated by every input is due
// every fourth time.
inline uint32_t fuzz_seconds()
{
	fuzz_clock += 13;
	return fuzz_clock;
}

// The console: a file in memory behind descriptor 1, emptied at every input.
inline int console = -1;

// Points the handlers' ways out at the capture and the console at its file.
inline void divert_output()
{
	send_datagram = capture_send;
	calendar_seconds = fuzz_seconds;
	console = memfd_create("console", 0);
	if (console < 0 || dup2(console, 1) < 0)
		fuzz_failure("setup", "cannot capture the console");
}

inline void start_input()
{
	captured.clear();
	// Descriptor 1 shares the file's offset.
	if (ftruncate(console, 0) != 0 || lseek(console, 0, SEEK_SET) != 0)
		fuzz_failure("setup", "cannot empty the console");
}

// What the handlers printed since start_input is whole lines of printable
// ASCII, whatever the datagram carried: a device can neither break nor
// forge a line of the event log.
inline void check_console(const char* target)
{
	off_t length = lseek(console, 0, SEEK_END);
	unsigned char* text = static_cast<unsigned char*>(malloc(size_t(length) + 1));
	if (length < 0 || pread(console, text, size_t(length), 0) != length)
		fuzz_failure(target, "cannot read the console");
	for (off_t index = 0; index < length; ++index)
		if ((text[index] < ' ' || text[index] > '~') && text[index] != '\n')
			fuzz_failure(target, "a byte printed that is not printable ASCII");
	if (length > 0 && text[length - 1] != '\n')
		fuzz_failure(target, "a line printed without its end");
	free(text);
}

// A folder of the target's own, removed at exit.
inline char fuzz_folder[256];

inline void remove_fuzz_folder()
{
	char command[sizeof fuzz_folder + 16];
	snprintf(command, sizeof command, "rm -rf '%s'", fuzz_folder);
	if (system(command) != 0)
		fprintf(stderr, "cannot remove %s\n", fuzz_folder);
}

inline void make_fuzz_folder(const char* target)
{
	std::string folder = make_temporary_folder((std::string("fernload-fuzz-") + target).c_str());
	if (folder.empty() || folder.size() >= sizeof fuzz_folder)
		fuzz_failure(target, "cannot make a folder");
	memcpy(fuzz_folder, folder.c_str(), folder.size() + 1);
	atexit(remove_fuzz_folder);
}

// Writes the bytes to the named file of the folder; returns its path.
inline string write_fuzz_file(const char* name, const void* bytes, size_t length)
{
	char path[sizeof fuzz_folder + 64];
	snprintf(path, sizeof path, "%s/%s", fuzz_folder, name);
	FILE* file = fopen(path, "wb");
	if (!file || fwrite(bytes, 1, length, file) != length || fclose(file) != 0)
		fuzz_failure("setup", "cannot write a file");
	return string(path);
}

// A package file of `size` bytes, as package_bytes builds it.
inline string write_package(const char* file_name, const char* name, const char* arch, size_t size)
{
	bytes file = package_bytes(name, arch, size);
	return write_fuzz_file(file_name, file.data(), file.size());
}

// The server never frees a record. A target that has seen this many devices
// forgets them all (the next frame of each is then its first), so that its
// memory stays bounded over millions of inputs.
const uint32_t remembered_devices = 4096;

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
