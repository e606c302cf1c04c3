#pragma once

#include "ip_address.hpp"
#include "list.hpp"
#include "mac_address.hpp"
#include "string.hpp"

// The server's whole configuration, taken from the command line once at
// start-up and only read after that.
struct install_options {
	bool reset_config = false;    // -r
	bool empty_config = false;    // -e
	bool remove_branding = false; // -b
	string script_path;           // -s
	mac_address mac_filter = {};  // --mac; all zero when BOOTP answers every device
	string interface;             // -i, or the interface whose subnet holds -a
	mac_address server_mac = {};  // stays all zero: the sender of every install frame
	ip_address client_ip = {};    // -a, or the host after the interface address
	ip_address server_ip = {};
	ip_address netmask = {};
	list<string> packages;         // in command-line order, each unchanged
	bool multi_install = false;    // -m
	bool install_once = false;     // -o
	bool ignore_size = false;      // -f
	bool verbose = false;          // -v
	bool allow_concurrent = false; // -c
};

// Returns only with a valid record whose interface is up; every error prints
// its line and ends the process with status 1.
install_options parse_options(int argc, char** argv);
void print_usage(const string& program);
bool file_is_readable(const char* path);
