// Hands every input to the TFTP handler as one datagram that the TFTP socket
// received. Seven devices got their addresses and images from the BOOTP
// handler before the first input; the first byte of an input chooses the
// sender (0 to 6 one of them, anything else a host that no record holds),
// the rest is the datagram. Every reply is checked against what holds for
// any request: one datagram of 4 to 1456 bytes back to the sender, opcode 3,
// the block that was asked for, and as payload the slice of the sender's
// image that belongs to that block.

#include <arpa/inet.h>

#include "handler_world.hpp"
#include "tftp.hpp"

struct known_device {
	const char* boot_class;
	const char* image;
	uint32_t address; // network byte order, as BOOTP gave it
	const boot_image* served;
};

// clang-format off
static known_device devices[] = {
	{"Mips_boot", "mips", 0, nullptr},	 {"Powerboot", "powerpc", 0, nullptr},
	{"e500_boot", "e500", 0, nullptr},	 {"440__boot", "440", 0, nullptr},
	{"ARM__boot", "arm", 0, nullptr},	 {"ARM64__boot", "arm64", 0, nullptr},
	{"X86_64__boot", "x86_64", 0, nullptr},
};
// clang-format on
static const uint32_t device_count = sizeof devices / sizeof devices[0];
static const uint32_t stranger = 0x0a0000fe; // 10.0.0.254, host order

static install_options* options;
static server_state* state;

static void check(bool holds, const char* what)
{
	if (!holds)
		fuzz_failure("tftp", what);
}

// The device boots: its BOOTP request, answered by the BOOTP handler.
static void boot(known_device& device, uint8_t number)
{
	const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, number};
	bytes request = bootp_request(vendor_class(device.boot_class) + bytes{255}, mac).packet();
	start_input();
	bool answered = answer_bootp_request(*state, received_datagram{request.data(), uint32_t(request.size())});
	check(answered && captured.size() == 1, "a device was not answered by BOOTP");
	memcpy(&device.address, captured[0].data.data() + 16, 4);
	for (const boot_image* each = fuzz_images; each->arch; ++each)
		if (strcmp(each->arch, device.image) == 0)
			device.served = each;
	captured.clear();
}

static void set_up()
{
	divert_output();
	make_fuzz_folder("tftp");
	fill_fuzz_images();
	options = new install_options;
	options->verbose = true;
	options->server_ip.parse("10.0.0.1");
	options->client_ip.parse("10.0.0.2");
	options->netmask.parse("255.255.255.0");
	const char* arches[] = {"mips", "powerpc", "arm", "arm64", "i386"};
	for (const char* arch : arches) {
		char name[32];
		snprintf(name, sizeof name, "system-%s.zvp", arch);
		options->packages.push_back(write_package(name, "system", arch, 200));
	}
	state = make_server_state(*options);
	state->boot_images = fuzz_images;
	for (uint32_t index = 0; index < device_count; ++index)
		boot(devices[index], uint8_t(index + 1));
}

static void check_block(const captured_datagram& reply, const sockaddr_in& sender, const known_device& device,
			uint32_t block)
{
	check(reply.socket == tftp_socket, "a reply from another socket");
	check(htonl(reply.address) == sender.sin_addr.s_addr && htons(reply.port) == sender.sin_port,
	      "a reply to someone else");
	check(reply.data.size() >= 4 && reply.data.size() <= 1456, "a reply of a wrong length");
	check(reply.data.data()[0] == 0 && reply.data.data()[1] == 3, "a reply that is no data packet");
	check((reply.data.data()[2] << 8 | reply.data.data()[3]) == int(block & 0xffff),
	      "another block than the one asked for");
	uint64_t offset = uint64_t(block - 1) * tftp_block_size;
	uint32_t size = device.served->size;
	uint32_t expected =
		offset >= size ? 0 : uint32_t(size - offset < tftp_block_size ? size - offset : tftp_block_size);
	check(reply.data.size() - 4 == expected, "a block of another length than its slice of the image");
	check(memcmp(reply.data.data() + 4, device.served->start + offset * (expected > 0), expected) == 0,
	      "a block that is not its slice of the image");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static bool ready = (set_up(), true);
	(void)ready;
	if (size < 1 || size - 1 > 1456)
		return 0;
	const known_device* device = data[0] < device_count ? &devices[data[0]] : nullptr;
	sockaddr_in sender = ipv4_destination(0, 40000 + data[0]);
	sender.sin_addr.s_addr = device ? device->address : htonl(stranger);
	uint32_t length = uint32_t(size - 1);
	// A buffer of exactly the datagram: a read past it is a finding.
	unsigned char* datagram = static_cast<unsigned char*>(malloc(length ? length : 1));
	memcpy(datagram, data + 1, length);
	start_input();
	bool goes_on = answer_tftp_request(*state, received_datagram{datagram, length, sender});
	check_console("tftp");
	check(captured.size() <= 1, "more than one reply");

	uint16_t opcode = length >= 2 ? uint16_t(datagram[0] << 8 | datagram[1]) : 0;
	if (length <= 3 || !device) {
		check(!goes_on && captured.size() == 0, "a truncated request or a stranger was answered");
	} else if (opcode != 1 && opcode != 4) {
		check(goes_on && captured.size() == 0, "an opcode other than 1 and 4 was answered");
	} else {
		check(goes_on && captured.size() == 1, "a request of a known device got no block");
		uint32_t block = opcode == 1 ? 1 : uint32_t(datagram[2] << 8 | datagram[3]) + 1;
		check_block(captured[0], sender, *device, block);
	}
	free(datagram);
	return 0;
}
