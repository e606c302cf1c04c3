/*
 * Turns the command line into a finished install_options record. parse_options reads switches up
 * to the first argument that is not one, rejects combinations that contradict each other, checks
 * the remaining arguments as packages and settles the interface and addresses last. An error
 * prints its line and ends the process, so each step can rely on what the earlier ones checked.
 */
#include "options.hpp"

#include <errno.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interface.hpp"
#include "ostream.hpp"
#include "package_file.hpp"
#include "standard_streams.hpp"

// The longest name accepted; where the sockets are bound it is cut to
// IFNAMSIZ - 1 characters.
static const size_t interface_name_limit = IFNAMSIZ;

void print_usage(const string& program)
{
	cout << program << " [-r] [-e] [-b] [-m [-o]] [-f]"
	     << " [-s <userscript>] [--mac <mac address>]"
	     << " {-i <interface> | -a <client-ip>}"
	     << " [PACKAGE]+" << endl;
	cout << "\t-r  apply default configuration" << endl;
	cout << "\t-e  apply empty configuration" << endl;
	cout << "\t    -r and -e are mutually exclusive" << endl;
	cout << "\t    by default existing configuration will be kept" << endl;
	cout << "\t-b  remove branding" << endl;
	cout << "\t-m  allow multiple installs" << endl;
	cout << "\t-o  install each device once (only with -m)" << endl;
	cout << "\t-f  ignore size constraints" << endl;
	cout << "\t-c  allow concurrent fernload servers" << endl;
	cout << "\t-v  verbose mode" << endl;
}

// Tries a real open, so permissions count as well as existence. The file is closed again; users of
// the path open it anew.
bool file_is_readable(const char* path)
{
	FILE* file = fopen(path, "rb");
	if (!file)
		return false;
	fclose(file);
	return true;
}

// Being noreturn, it lets callers go on as if the bad case were gone: option_value reads the next
// argument without a second bounds test.
[[noreturn]] static void fail_with_usage(const char* program)
{
	print_usage(string(program));
	exit(1);
}

// The value of the option at argv[index]; a missing value prints the message
// and the usage and ends the process.
static const char* option_value(int argc, char** argv, int& index, const char* missing)
{
	if (index + 1 >= argc) {
		cout << missing << endl;
		fail_with_usage(argv[0]);
	}
	// Moves the caller's index onto the value, so its loop resumes behind it: with -i at index 1,
	// argv[2] is returned and the loop goes on at 3. The value is taken whatever it looks like,
	// even with a leading dash.
	return argv[++index];
}

static void check_packages(install_options& options, int argc, char** argv, int first)
{
	// Loaded only to prove that each package can be read; what the options keep is the path.
	package_file record;
	for (int index = first; index < argc; ++index) {
		const char* path = argv[index];
		if (!file_is_readable(path)) {
			cout << "Invalid package path " << path << endl;
			exit(1);
		}
		if (!record.load(path)) {
			cout << "Could not read package " << path << endl;
			exit(1);
		}
		options.packages.push_back(string(path));
	}
}

static bool is_listed_interface(const string& name)
{
	struct if_nameindex* names = if_nameindex();
	if (!names) {
		cout << "Could not find interfaces: " << strerror(errno) << endl;
		exit(1);
	}
	bool listed = false;
	// The array has no count: an entry with index 0 and a null name ends it.
	for (struct if_nameindex* entry = names; entry->if_index != 0 && entry->if_name; ++entry)
		if (name == entry->if_name)
			listed = true;
	// The names compared above belong to this allocation, so it is released only after the loop.
	if_freenameindex(names);
	return listed;
}

// Without -i, the client address has to lead to an interface; with -i, the name has to exist on
// this machine. Both paths reach the link wait with an interface to wait for.
static void select_interface_and_addresses(install_options& options, const char* program)
{
	if (options.interface.empty()) {
		if (options.client_ip.value == 0) {
			cout << "<interface> or <client-ip> required" << endl;
			fail_with_usage(program);
		}
		if (!match_interface_address(options)) {
			cout << "Client IP " << options.client_ip << " doesn't match any interface subnet" << endl;
			exit(1);
		}
	} else if (!is_listed_interface(options.interface)) {
		cout << "Unknown interface " << options.interface << endl;
		exit(1);
	}

	wait_for_link_up(options.interface);

	// With -a the left side is false and this call is skipped. Without it, the match has to supply
	// the addresses from the interface. The match below runs in both cases, after the link wait,
	// so its result is the one that the server uses.
	if (options.client_ip.value == 0 && !match_interface_address(options)) {
		cout << "Interface " << options.interface << " has no assigned IPv4 address" << endl;
		exit(1);
	}
	if (!match_interface_address(options)) {
		cout << "Could not match client IP " << options.client_ip << " to interface "
		     << options.interface << endl;
		exit(1);
	}
	if (options.client_ip.value == options.server_ip.value) {
		cout << "Server IP and client IP cannot be the same" << endl;
		exit(1);
	}
}

install_options parse_options(int argc, char** argv)
{
	install_options options;
	// A program started with an empty argument vector has no name to show.
	const char* program = argc > 0 ? argv[0] : "";
	int index = 1;
	// Stops at the first argument without a leading dash, so switches must precede the packages:
	// in "-m first -o", the -o is checked as a package path. If -s or -i is repeated, the last
	// value wins.
	for (; index < argc; ++index) {
		const char* argument = argv[index];
		if (strcmp(argument, "-r") == 0) {
			options.reset_config = true;
		} else if (strcmp(argument, "-e") == 0) {
			options.empty_config = true;
		} else if (strcmp(argument, "-b") == 0) {
			options.remove_branding = true;
		} else if (strcmp(argument, "-s") == 0) {
			const char* path = option_value(argc, argv, index, "Missing user script path");
			if (!file_is_readable(path)) {
				cout << "Invalid user script path " << path << endl;
				exit(1);
			}
			options.script_path = path;
		} else if (strcmp(argument, "--mac") == 0) {
			const char* text = option_value(argc, argv, index, "Missing MAC address");
			options.mac_filter.parse(text);
			// Zero stands for "no filter" in the options, so it cannot also be a filter: an
			// all-zero address that was typed in gets the same message as unreadable text.
			if (options.mac_filter.is_zero()) {
				cout << "Invalid MAC address " << text << endl;
				exit(1);
			}
		} else if (strcmp(argument, "-i") == 0) {
			const char* name = option_value(argc, argv, index, "Missing interface name");
			if (strlen(name) > interface_name_limit) {
				cout << "Interface name too long (> " << unsigned(interface_name_limit) << ")" << endl;
				exit(1);
			}
			options.interface = name;
		} else if (strcmp(argument, "-a") == 0) {
			const char* text = option_value(argc, argv, index, "Missing client ip address");
			options.client_ip.parse(text);
			if (options.client_ip.value == 0) {
				cout << "Invalid client IP address" << endl;
				exit(1);
			}
		} else if (strcmp(argument, "-m") == 0) {
			options.multi_install = true;
		} else if (strcmp(argument, "-o") == 0) {
			options.install_once = true;
		} else if (strcmp(argument, "-f") == 0) {
			options.ignore_size = true;
		} else if (strcmp(argument, "-c") == 0) {
			options.allow_concurrent = true;
		} else if (strcmp(argument, "-v") == 0) {
			options.verbose = true;
		} else if (argument[0] == '-') {
			// Reached only after the known switches have been compared; a lone dash ends up here
			// too, while an empty argument counts as a package path.
			cout << "Unrecognized parameter " << argument << endl;
			fail_with_usage(program);
		} else {
			break; // the first package path
		}
	}

	// Checked after the loop so that the order of the switches does not matter: -o -m is as good
	// as -m -o.
	if (options.install_once && !options.multi_install) {
		cout << "Per-device install (-o) can only be used with multi-install (-m)" << endl;
		fail_with_usage(program);
	}
	if (options.empty_config && options.reset_config) {
		cout << "Cannot apply empty and default config at the same time" << endl;
		fail_with_usage(program);
	}
	// Only -e excludes a script; -r together with -s is accepted.
	if (options.empty_config && !options.script_path.empty()) {
		cout << "Cannot apply empty config and script at the same time" << endl;
		fail_with_usage(program);
	}

	if (options.empty_config)
		cout << "Will apply empty config" << endl;
	if (options.remove_branding)
		cout << "Will remove branding" << endl;
	if (options.reset_config)
		cout << "Will reset to default config" << endl;
	if (options.install_once)
		cout << "Will install devices only once" << endl;

	check_packages(options, argc, argv, index);
	// With switches alone, index equals argc, check_packages adds nothing and the empty list is
	// caught here.
	if (options.packages.empty()) {
		cout << "No packages supplied" << endl;
		fail_with_usage(program);
	}

	select_interface_and_addresses(options, program);
	return options;
}
