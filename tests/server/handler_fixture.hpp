#pragma once

// What the handler tests share besides handler_support.hpp: the state that
// main keeps (options, record trees, receive buffer), a clock that the test
// sets, the lines printed on descriptor 1, and package files written into a
// folder of the test's own.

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
#include "handler_support.hpp"
#include "install.hpp"
#include "options.hpp"
#include "rb_tree.hpp"
#include "record_trees.hpp"
#include "server.hpp"
#include "temporary_files.hpp"

inline uint32_t clock_now = 0;

// The text of device_mac, as the server prints it.
inline const std::string device = "02:11:22:33:44:01";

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

class handler_fixture : public ::testing::Test {
protected:
	install_options options;
	server_state state{options, handler_sockets};
	rb_tree& boot_clients_by_mac = state.boot_clients_by_mac;
	rb_tree& boot_clients_by_ip = state.boot_clients_by_ip;
	rb_tree& install_clients_by_mac = state.install_clients_by_mac;
	unsigned char (&receive_buffer)[raw_receive_size] = state.receive_buffer;
	std::string folder;

	void SetUp() override
	{
		captured.clear();
		send_error = 0;
		clock_now = 1000000;
		send_datagram = capture_send;
		calendar_seconds = test_clock;
		folder = make_temporary_folder("fernload-handler");
		ASSERT_FALSE(folder.empty());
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

	// Frees every record: a device seen after this is new.
	void forget_devices()
	{
		forget_boot_clients(state);
		forget_install_clients(state);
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

inline uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
	return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}
