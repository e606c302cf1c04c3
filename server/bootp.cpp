#include "bootp.hpp"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "boot_classes.hpp"
#include "boot_images.hpp"
#include "complaint.hpp"
#include "datagram.hpp"
#include "escaped_text.hpp"
#include "fatal.hpp"
#include "install.hpp"
#include "interface.hpp"
#include "options.hpp"
#include "package_file.hpp"
#include "package_kinds.hpp"
#include "record_trees.hpp"
#include "server.hpp"
#include "standard_streams.hpp"

// Offsets in a BOOTP message, request or reply; the options follow the
// magic cookie, and a message has at least bootp_size bytes.
static const uint32_t bootp_op = 0;
static const uint32_t bootp_htype = 1;
static const uint32_t bootp_hlen = 2;
static const uint32_t bootp_xid = 4;
static const uint32_t bootp_yiaddr = 16;
static const uint32_t bootp_siaddr = 20;
static const uint32_t bootp_chaddr = 28;
static const uint32_t bootp_file = 108;
static const uint32_t bootp_file_size = 128;
static const uint32_t bootp_magic_cookie = 236;
static const uint32_t bootp_options = 240;
static const uint32_t bootp_size = 300;
static const uint32_t chaddr_size = 16;
static const uint32_t xid_size = 4;

// The request as the raw socket delivers it: offsets from the start of the
// IPv4 packet.
static const uint32_t request_minimum_length = raw_udp_payload + bootp_size;
static const uint32_t request_op = raw_udp_payload + bootp_op;
static const uint32_t request_htype = raw_udp_payload + bootp_htype;
static const uint32_t request_hlen = raw_udp_payload + bootp_hlen;
static const uint32_t request_xid = raw_udp_payload + bootp_xid;
static const uint32_t request_chaddr = raw_udp_payload + bootp_chaddr;
static const uint32_t request_options = raw_udp_payload + bootp_options;
// The walk reads codes at window indexes 0 to 58; an option may reach two
// bytes past the window's 60 bytes.
static const uint32_t options_last_index = 59;

static const uint8_t op_request = 1;
static const uint8_t op_reply = 2;
static const uint8_t htype_ethernet = 1;
static const uint8_t hlen_ethernet = 6;

static const uint8_t option_pad = 0;
static const uint8_t option_vendor_class = 60;
static const uint8_t option_client_architecture = 93;
static const uint8_t option_end = 255;

// A vendor class that starts with this text names no boot class.
static const char pxe_vendor_class[] = "PXEClient";
static const uint32_t pxe_vendor_class_length = sizeof pxe_vendor_class - 1;

// Client architecture types of option 93 with a boot class of their own.
static const uint16_t architecture_x86_bios = 0;
static const uint16_t architecture_efi_byte_code = 7;
static const uint16_t architecture_efi_x86_64 = 9;
static const uint16_t architecture_efi_arm64 = 11;

static const unsigned char magic_cookie[4] = {99, 130, 83, 99};
static const char boot_file_prefix[] = "linux.";

// Walks the options window for the boot class that option 60 or 93 names;
// empty when neither does.
static string find_boot_class(const install_options& options, const datagram_reader& request, const mac_address& mac)
{
	string boot_class;
	uint32_t index = 0;
	while (index + 1 <= options_last_index) {
		uint8_t code = uint8_t(request.byte(request_options + index));
		if (code == option_pad) {
			++index;
			continue;
		}
		if (code == option_end)
			break;
		uint8_t length = uint8_t(request.byte(request_options + index + 1));
		if (index + length > options_last_index) {
			if (options.verbose)
				cout << "Malformed BOOTP request from " << mac << endl;
			break;
		}
		uint32_t value = request_options + index + 2;
		if (code == option_vendor_class) {
			char text[256];
			request.copy(value, text, length);
			if (length < pxe_vendor_class_length ||
			    memcmp(text, pxe_vendor_class, pxe_vendor_class_length) != 0) {
				boot_class.assign(text, length);
				break;
			}
		} else if (code == option_client_architecture) {
			uint16_t architecture = request.big_endian_16(value);
			if (architecture == architecture_x86_bios || architecture == architecture_efi_byte_code ||
			    architecture == architecture_efi_x86_64) {
				boot_class = "X86_64__boot";
				break;
			}
			if (architecture == architecture_efi_arm64) {
				boot_class = "ARM64UEFI__boot";
				break;
			}
			// A later option may still name the class.
			boot_class = "carch:";
			boot_class.append(to_string(int(architecture)));
		}
		index += length + 2;
	}
	return boot_class;
}

static boot_client* find_or_make_boot_client(rb_tree& boot_clients_by_mac, const mac_address& mac)
{
	boot_client* client = find_boot_client_by_mac(boot_clients_by_mac, mac);
	if (client)
		return client;
	client = static_cast<boot_client*>(
		calloc_or_fatal(sizeof(boot_client), "find_or_make_boot_client out of memory"));
	client->mac = mac;
	boot_clients_by_mac.insert_unique(boot_client_mac_less, &client->mac_node);
	return client;
}

// Whether a package path holds a system package of an accepted
// architecture; a path that no longer reads as a package does not count.
static bool has_system_package(const install_options& options, const set<string>& accepted)
{
	package_file record;
	for (const string& path : options.packages)
		if (record.load(path) && is_system_package(record) && accepted.contains(record.arch))
			return true;
	return false;
}

// From the first client address on, the first host address of the subnet
// that neither a device nor the server holds. Each refused candidate is held
// by one of the records or is the server's own, so a search that has gone
// through more candidates than that without finding one is in a cycle of
// held addresses and would never end: false then.
static bool find_free_address(const install_options& options, const rb_tree& boot_clients_by_ip, ip_address& address)
{
	ip_address candidate = options.client_ip;
	for (uint32_t tried = 0; tried <= boot_clients_by_ip.count + 1; ++tried) {
		if (!find_boot_client_by_ip(boot_clients_by_ip, candidate) &&
		    candidate.value != options.server_ip.value) {
			address = candidate;
			return true;
		}
		candidate = next_host_address(candidate, options.netmask);
	}
	return false;
}

static uint32_t build_reply(unsigned char* reply, const datagram_reader& request, const boot_client& client,
			    const install_options& options, const string& arch)
{
	memset(reply, 0, bootp_size);
	reply[bootp_op] = op_reply;
	reply[bootp_htype] = htype_ethernet;
	reply[bootp_hlen] = hlen_ethernet;
	request.copy(request_xid, reply + bootp_xid, xid_size);
	memcpy(reply + bootp_yiaddr, &client.address.value, sizeof client.address.value);
	memcpy(reply + bootp_siaddr, &options.server_ip.value, sizeof options.server_ip.value);
	request.copy(request_chaddr, reply + bootp_chaddr, chaddr_size);
	char* file = reinterpret_cast<char*>(reply + bootp_file);
	// Both image names and the prefix are short constants; the cut is
	// only a guard for the field.
	snprintf(file, bootp_file_size, "%s%s", boot_file_prefix, arch.c_str());
	memcpy(reply + bootp_magic_cookie, magic_cookie, sizeof magic_cookie);
	reply[bootp_options] = option_end;
	return bootp_size;
}

bool answer_bootp_request(server_state& state, const received_datagram& received)
{
	const install_options& options = state.options;
	datagram_reader request = received.reader();
	if (request.length < request_minimum_length ||
	    request.big_endian_16(raw_udp_destination_port) != bootp_server_port ||
	    request.byte(request_op) != op_request)
		return false;
	if (request.byte(request_htype) != htype_ethernet || request.byte(request_hlen) != hlen_ethernet) {
		if (options.verbose)
			cout << "Non-ethernet BOOTP request" << endl;
		return false;
	}
	mac_address mac;
	request.copy(request_chaddr, mac.bytes, sizeof mac.bytes);
	string boot_class = find_boot_class(options, request, mac);

	boot_client* client = find_or_make_boot_client(state.boot_clients_by_mac, mac);
	uint32_t now = calendar_seconds();

	if (!options.mac_filter.is_zero() && mac_address::compare(options.mac_filter, mac) != 0) {
		if (complaint_due(client->ignore_complaint_time, now))
			cout << "Ignoring " << mac << ", wrong MAC address" << endl;
		return false;
	}
	if (options.install_once) {
		const install_client* installer = find_install_client(state.install_clients_by_mac, mac);
		if (installer && installer->installed) {
			if (complaint_due(client->ignore_complaint_time, now))
				cout << "Ignoring " << mac << ", already installed once" << endl;
			return false;
		}
	}
	if (boot_class.empty()) {
		if (complaint_due(client->arch_complaint_time, now) && options.verbose)
			cout << "Could not determine architecture for BOOTP request from " << mac << endl;
		return false;
	}
	const boot_class_entry* entry = boot_class_table::find(boot_class);
	if (!entry) {
		if (complaint_due(client->arch_complaint_time, now))
			cout << "Unknown BOOTP architecture option " << escaped_text{boot_class} << " from " << mac
			     << endl;
		return false;
	}
	string arch = entry->arch;
	if (!has_system_package(options, entry->package_arches)) {
		if (complaint_due(client->arch_complaint_time, now))
			cout << "Can't Fernload " << mac << ", please supply the "
			     << set<string>::key(entry->package_arches.begin()) << " system package" << endl;
		return false;
	}
	const boot_image* image = find_boot_image(state.boot_images, arch);
	if (!image) {
		if (complaint_due(client->arch_complaint_time, now) && options.verbose)
			cout << "Could not determine architecture for BOOTP request from " << mac << endl;
		return false;
	}
	if (options.verbose)
		cout << "Received a BOOTP request from " << mac << " (" << arch << ")" << endl;

	if (!client->ip_node.is_linked()) {
		if (!find_free_address(options, state.boot_clients_by_ip, client->address)) {
			if (complaint_due(client->ignore_complaint_time, now))
				cout << "Ignoring " << mac << ", no free client address" << endl;
			return false;
		}
		state.boot_clients_by_ip.insert_unique(boot_client_ip_less, &client->ip_node);
	}
	client->image_start = image->start;
	client->image_size = image->size;

	unsigned char reply[bootp_size];
	uint32_t reply_length = build_reply(reply, request, *client, options, arch);
	sockaddr_in destination = ipv4_destination(INADDR_BROADCAST, bootp_client_port);
	if (send_datagram(state.sockets.bootp, reply, reply_length, destination) < 0) {
		int error = errno;
		cout << "Failed to send BOOTP reply to " << mac << endl;
		cout << "BOOTP send error: " << strerror(error) << endl;
	} else {
		cout << "Assigned " << client->address << " to " << mac << endl;
	}
	return true;
}

bool handle_bootp(server_state& state)
{
	ssize_t received = recv(state.sockets.raw_bootp, state.receive_buffer, sizeof state.receive_buffer, 0);
	if (received < 0) {
		int error = errno;
		cout << "BOOTP receive error: " << strerror(error) << endl;
		return false;
	}
	return answer_bootp_request(state, raw_datagram_received(state, uint32_t(received)));
}
