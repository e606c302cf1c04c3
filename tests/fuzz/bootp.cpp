// Hands every input to the BOOTP handler as one datagram that the raw BOOTP
// socket received (a whole IPv4 packet), with the records kept from input to
// input, and checks every reply against what holds for any request: only a
// request with op 1, htype 1, hlen 6 for port 67 is answered, with one
// 300-byte broadcast to port 68 that gives the device the address its record
// holds and names an image that is served.
//
// Two servers share the input stream, each with its options and its records:
// a request whose chaddr ends in an even byte goes to the one that answers
// every device but those that have installed once (-m -o), one with an odd
// last byte to the one that answers only 02:00:00:00:00:03 (--mac).

#include <arpa/inet.h>

#include "handler_world.hpp"

static const uint8_t installed_device[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x98};
static const char filtered_device[] = "02:00:00:00:00:03";

struct bootp_server {
	install_options* options;
	server_state* state;
};
static bootp_server servers[2];

static void check(bool holds, const char* what)
{
	if (!holds)
		fuzz_failure("bootp", what);
}

// A device that has finished its install, which -o refuses: marked by the
// install handler itself, from its WTRM.
static void add_installed_device(bootp_server& server)
{
	answer_install_packet(*server.state, install_packet(installed_device, 0, 0, text_payload("WTRM\n")));
	captured.clear();
}

static void set_up()
{
	divert_output();
	make_fuzz_folder("bootp");
	fill_fuzz_images();
	string packages[] = {
		write_package("tools-arm.zvp", "tools", "arm", 200),
		write_package("system-arm64.zvp", "system", "arm64", 300),
		write_package("ppc.zvp", "korvex-ppc", "powerpc", 300),
		write_package("mips.zvp", "system", "smips", 300),
		write_package("x86.zvp", "system", "i386", 300),
		write_fuzz_file("not-a-package.zvp", "text", 4),
	};
	for (bootp_server& server : servers) {
		server.options = new install_options;
		server.options->multi_install = true;
		// A subnet of 510 host addresses whose first client address lies
		// near its end, so that the search wraps and, after enough
		// devices, fails.
		server.options->server_ip.parse("10.0.0.1");
		server.options->client_ip.parse("10.0.1.250");
		server.options->netmask.parse("255.255.254.0");
		for (const string& path : packages)
			server.options->packages.push_back(path);
		server.state = make_server_state(*server.options);
		server.state->boot_images = fuzz_images;
	}
	servers[0].options->verbose = true;
	servers[0].options->install_once = true;
	add_installed_device(servers[0]);
	servers[1].options->mac_filter.parse(filtered_device);
}

static bool is_request(const unsigned char* data, size_t size)
{
	return size >= 328 && data[22] == 0 && data[23] == 67 && data[28] == 1 && data[29] == 1 && data[30] == 6;
}

static bool all_zero(const unsigned char* bytes, size_t count)
{
	for (size_t index = 0; index < count; ++index)
		if (bytes[index])
			return false;
	return true;
}

static void check_reply(const bootp_server& server, const unsigned char* request, const captured_datagram& reply)
{
	const install_options* options = server.options;
	check(reply.socket == bootp_socket, "a reply from another socket");
	check(reply.address == INADDR_BROADCAST && reply.port == 68, "a reply not broadcast to port 68");
	check(reply.data.size() == 300, "a reply that is not 300 bytes");
	const unsigned char* bytes = reply.data.data();
	check(bytes[0] == 2 && bytes[1] == 1 && bytes[2] == 6 && bytes[3] == 0, "op, htype, hlen or hops");
	check(memcmp(bytes + 4, request + 32, 4) == 0, "xid not echoed");
	check(all_zero(bytes + 8, 8) && all_zero(bytes + 24, 4), "secs, flags, ciaddr or giaddr set");
	check(memcmp(bytes + 28, request + 56, 16) == 0, "chaddr not echoed");
	check(all_zero(bytes + 44, 64), "sname set");
	static const unsigned char cookie[4] = {99, 130, 83, 99};
	check(memcmp(bytes + 236, cookie, 4) == 0 && bytes[240] == 255 && all_zero(bytes + 241, 59),
	      "cookie, end option or tail");
	check(bytes[108 + 127] == 0 && memcmp(bytes + 108, "linux.", 6) == 0, "boot file");

	mac_address mac;
	memcpy(mac.bytes, request + 56, 6);
	const boot_client* client = find_boot_client_by_mac(server.state->boot_clients_by_mac, mac);
	check(client && client->ip_node.is_linked(), "a reply to a device without an address");
	check(memcmp(bytes + 16, &client->address.value, 4) == 0, "yiaddr is not the record's address");
	check(memcmp(bytes + 20, &options->server_ip.value, 4) == 0, "siaddr is not the server");
	uint32_t address = ntohl(client->address.value);
	uint32_t mask = ntohl(options->netmask.value);
	uint32_t server_address = ntohl(options->server_ip.value);
	check(address != server_address && (address & mask) == (server_address & mask),
	      "an address off the subnet or the server's");
	check((address & ~mask) != 0 && (address & ~mask) != ~mask, "the subnet's own or broadcast address");
	check(find_boot_client_by_ip(server.state->boot_clients_by_ip, client->address) == client,
	      "address held twice");

	const char* name = reinterpret_cast<const char*>(bytes + 108 + 6);
	const boot_image* image = nullptr;
	for (const boot_image* each = fuzz_images; each->arch; ++each)
		if (strcmp(each->arch, name) == 0)
			image = each;
	check(image && image->size > 0, "a boot file that is no served image");
	check(client->image_start == image->start && client->image_size == image->size,
	      "the record's image is not the one named");
	check(all_zero(bytes + 108 + 6 + strlen(name), 128 - 6 - strlen(name)), "boot file not NUL-padded");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static bool ready = (set_up(), true);
	(void)ready;
	if (size > raw_receive_size)
		return 0;
	// A buffer of exactly the datagram: a read past it is a finding.
	unsigned char* datagram = static_cast<unsigned char*>(malloc(size ? size : 1));
	memcpy(datagram, data, size);
	bootp_server& server = servers[size > 61 ? data[61] & 1 : 0];
	start_input();
	bool answered = answer_bootp_request(*server.state, received_datagram{datagram, uint32_t(size)});
	check(captured.size() <= 1, "more than one reply");
	check(answered == (captured.size() == 1), "the pass goes on without a reply, or ends after one");
	check_console("bootp");
	if (captured.size() == 1) {
		check(is_request(datagram, size), "a reply to what is not a request for port 67");
		check_reply(server, datagram, captured[0]);
		mac_address filter = server.options->mac_filter;
		check(filter.is_zero() || memcmp(filter.bytes, datagram + 56, 6) == 0, "a reply past the MAC filter");
	}
	if (is_request(datagram, size)) {
		mac_address mac;
		memcpy(mac.bytes, datagram + 56, 6);
		check(find_boot_client_by_mac(server.state->boot_clients_by_mac, mac), "a request left no record");
	}
	free(datagram);
	if (server.state->boot_clients_by_mac.count >= 1024)
		forget_boot_clients(*server.state);
	return 0;
}
