/*
 * Plays a TFTP client against the server's handler and compares three results: the lines printed,
 * the return value and the datagrams captured in place of sends. A test first links a device
 * record into the trees, because the handler finds the image through the sender's IP address.
 * Acknowledging block n must then bring block n + 1, cut from the image in pieces of 1452 bytes,
 * whatever was acknowledged before. The captured datagrams pile up, so tests with several requests
 * clear them before a request that is to be answered.
 */
#include "handler_fixture.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "bootp.hpp"
#include "tftp.hpp"

static const std::string booting = "Booting device 02:11:22:33:44:01 into setup mode";

// Opcode 1, then the file name and the mode, both ended by a zero byte. The name does not choose
// the image: "x" is answered from the sender's record just as "linux.arm64" is.
static bytes read_request(const std::string& file_name)
{
	bytes request = {0, 1};
	put_text(request, file_name);
	request.push_back(0);
	put_text(request, "octet");
	request.push_back(0);
	return request;
}

// Opcode 4 and the block number, high byte first: block 65535 gives 0, 4, 255, 255.
static bytes acknowledgement(uint16_t block)
{
	return {0, 4, uint8_t(block >> 8), uint8_t(block)};
}

class tftp_test : public handler_fixture {
protected:
	void SetUp() override
	{
		handler_fixture::SetUp();
		// index * 13 alone repeats after 256 bytes; adding index / 256 shifts the pattern, so a
		// block cut at a wrong offset shows. Byte 0 is 0, while byte 1452, the first of block 2,
		// is 188 + 5 = 193.
		for (size_t index = 0; index < sizeof image; ++index)
			image[index] = uint8_t(index * 13 + index / 256);
		sender = ipv4_destination(ipv4(10, 0, 0, 5), 40123);
	}

	// The device's record as BOOTP leaves it: an address and an image.
	boot_client* add_device(uint32_t address, uint32_t image_size)
	{
		// The record must come from the malloc family, because the trees' records are released
		// with free. Fields not set below stay zero.
		boot_client* client = static_cast<boot_client*>(calloc(1, sizeof(boot_client)));
		memcpy(&client->mac, device_mac, 6);
		client->address.value = htonl(address);
		client->image_start = image;
		client->image_size = image_size;
		// One record hangs in both trees through two nodes, so its MAC and address are set before
		// it is linked. With device_mac in all of them, a second record would be a duplicate here.
		boot_clients_by_mac.insert_unique(boot_client_mac_less, &client->mac_node);
		boot_clients_by_ip.insert_unique(boot_client_ip_less, &client->ip_node);
		return client;
	}

	// The request comes from whatever address the member sender holds at the time of the call.
	std::vector<std::string> lines_of(const bytes& request, bool* goes_on = nullptr)
	{
		bool result = false;
		std::vector<std::string> lines = printed_by([&] {
			result = answer_tftp_request(
				state, received_datagram{request.data(), uint32_t(request.size()), sender});
		});
		if (goes_on)
			*goes_on = result;
		return lines;
	}

	// The data packet that block n of an image of that size must be.
	bytes data_block(uint16_t number, uint32_t from, uint32_t to)
	{
		// Opcode 3 and the block number, high byte first. With from equal to to, only these four
		// bytes remain: an empty block.
		bytes packet = {0, 3, uint8_t(number >> 8), uint8_t(number)};
		packet.insert(packet.end(), image + from, image + to);
		return packet;
	}

	// Three full blocks (4356 bytes) and 44 more. Records point into this array, so a larger
	// image_size needs another image_start.
	uint8_t image[4400];
	sockaddr_in sender;
};

TEST_F(tftp_test, blocks_are_cut_from_the_image_and_the_last_acknowledgement_boots)
{
	struct step {
		bytes request;
		// The number in the expected reply, in 16 bits as on the wire.
		uint16_t number;
		uint32_t from, to;
		std::vector<std::string> lines;
	};
	// clang-format off
	struct {
		const char* name;
		uint32_t image_size;
		std::vector<step> steps;
	} cases[] = {
		{"3000 bytes",
		 3000,
		 {{read_request("linux.arm64"), 1, 0, 1452, {}},
		  {acknowledgement(1), 2, 1452, 2904, {}},
		  {acknowledgement(2), 3, 2904, 3000, {}},
		  {acknowledgement(3), 4, 3000, 3000, {booting}},
		  // A repeat of the last acknowledgement boots again.
		  {acknowledgement(3), 4, 3000, 3000, {booting}}}},
		{"a multiple of the block size: the last block is empty",
		 2904,
		 {{acknowledgement(1), 2, 1452, 2904, {}},
		  {acknowledgement(2), 3, 2904, 2904, {}},
		  {acknowledgement(3), 4, 2904, 2904, {booting}}}},
		{"an empty image",
		 0,
		 {{read_request("x"), 1, 0, 0, {}}, {acknowledgement(1), 2, 0, 0, {booting}}}},
		{"old and odd acknowledgements",
		 4400,
		 {{acknowledgement(0), 1, 0, 1452, {}},
		  {acknowledgement(3), 4, 4356, 4400, {}},
		  {acknowledgement(1), 2, 1452, 2904, {}},
		  {acknowledgement(9), 10, 4400, 4400, {}},
		  // Block 65536 goes out with block number 0.
		  {acknowledgement(65535), 0, 4400, 4400, {}}}},
	};
	// clang-format on
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		// The record of the case before has the same MAC and address and must go before one with
		// another size is added.
		forget_devices();
		add_device(ipv4(10, 0, 0, 5), one.image_size);
		// With 3000 bytes the blocks hold 1452, 1452 and 96; acknowledging block 3, the short one,
		// brings an empty block 4 and the boot line. With 4400 bytes the last block is 4, so
		// acknowledging 9 gives an empty block 10 and no boot.
		for (const step& each : one.steps) {
			SCOPED_TRACE(testing::Message() << "block " << each.number);
			captured.clear();
			bool goes_on = false;
			EXPECT_EQ(lines_of(each.request, &goes_on), each.lines);
			EXPECT_TRUE(goes_on);
			// An assertion, as captured[0] is read next.
			ASSERT_EQ(captured.size(), 1u);
			EXPECT_EQ(captured[0].socket, tftp_socket);
			EXPECT_EQ(captured[0].address, ipv4(10, 0, 0, 5));
			EXPECT_EQ(captured[0].port, 40123);
			EXPECT_EQ(captured[0].data, data_block(each.number, each.from, each.to));
		}
	}
}

// The largest image that TFTP can serve: its last block, short by one byte,
// is block 65535, whose acknowledgement boots. One byte more and block 65535
// is full, so the last block would be 65536, sent as block 0.
TEST_F(tftp_test, the_largest_image_ends_at_block_65535)
{
	const uint32_t largest = 65535 * 1452 - 1;
	ASSERT_EQ(largest, 95156819u);
	// One byte more than the largest image, for the cases that go past the limit.
	std::vector<uint8_t> large(largest + 1);
	// Only the tail that the cases read gets a pattern: blocks 65534 and 65535 and the byte before
	// them.
	for (uint32_t index = largest - 2 * 1452; index <= largest; ++index)
		large[index] = uint8_t(index * 7 + 3);
	boot_client* client = add_device(ipv4(10, 0, 0, 5), largest);
	client->image_start = large.data();
	auto block = [&](uint16_t number, uint32_t from, uint32_t to) {
		bytes packet = {0, 3, uint8_t(number >> 8), uint8_t(number)};
		packet.insert(packet.end(), large.begin() + from, large.begin() + to);
		return packet;
	};
	// Block n starts at (n - 1) * 1452, here 95155368; 1451 bytes remain up to largest.
	const uint32_t block_65535 = 65534 * 1452;
	struct {
		const char* name;
		uint32_t image_size;
		uint16_t acknowledged;
		bytes reply;
		std::vector<std::string> lines;
	} cases[] = {
		{"block 65534 is full", largest, 65533, block(65534, block_65535 - 1452, block_65535), {}},
		{"block 65535 is one byte short", largest, 65534, block(65535, block_65535, largest), {}},
		{"its acknowledgement boots", largest, 65535, block(0, largest, largest), {booting}},
		{"one byte more: block 65535 is full", largest + 1, 65534, block(65535, block_65535, largest + 1), {}},
		{"and its acknowledgement does not boot", largest + 1, 65535, block(0, largest + 1, largest + 1), {}},
	};
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		client->image_size = one.image_size;
		captured.clear();
		EXPECT_EQ(lines_of(acknowledgement(one.acknowledged)), one.lines);
		ASSERT_EQ(captured.size(), 1u);
		EXPECT_EQ(captured[0].data, one.reply);
	}
}

// A sender without a record and a three-byte datagram return false; other opcodes from a known
// device are passed over silently with true.
TEST_F(tftp_test, requests_that_get_no_block)
{
	add_device(ipv4(10, 0, 0, 5), 3000);
	// clang-format off
	struct {
		const char* name;
		bytes request;
		uint32_t from;
		// The line about a truncated request depends on this flag; the one about a missing session
		// comes without it.
		bool verbose;
		bool goes_on;
		std::vector<std::string> lines;
	} cases[] = {
		{"a sender without a record", read_request("linux.arm64"), ipv4(10, 0, 0, 9), false, false,
		 {"Missing session for TFTP request from 10.0.0.9"}},
		{"three bytes", {0, 4, 0}, ipv4(10, 0, 0, 5), true, false,
		 {"Received a truncated TFTP request from 10.0.0.5"}},
		{"three bytes without -v", {0, 4, 0}, ipv4(10, 0, 0, 5), false, false, {}},
		{"a write request", {0, 2, 'f', 0, 'o', 0}, ipv4(10, 0, 0, 5), true, true, {}},
		{"a data packet", {0, 3, 0, 1, 7}, ipv4(10, 0, 0, 5), true, true, {}},
		{"an error packet", {0, 5, 0, 0, 0}, ipv4(10, 0, 0, 5), true, true, {}},
	};
	// clang-format on
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		options.verbose = one.verbose;
		sender = ipv4_destination(one.from, 40123);
		// Starts as the opposite of the expected value, so a result that was not written fails the
		// test.
		bool goes_on = !one.goes_on;
		EXPECT_EQ(lines_of(one.request, &goes_on), one.lines);
		EXPECT_EQ(goes_on, one.goes_on);
		EXPECT_TRUE(captured.empty());
	}
}

TEST_F(tftp_test, a_failed_send_is_reported_and_the_last_block_still_boots)
{
	add_device(ipv4(10, 0, 0, 5), 3000);
	// capture_send now fails with this errno before it records anything.
	send_error = EPERM;
	bool goes_on = false;
	EXPECT_EQ(lines_of(acknowledgement(3), &goes_on),
		  (std::vector<std::string>{"Failed to send TFTP reply to 10.0.0.5",
					    "TFTP send error: Operation not permitted", booting}));
	EXPECT_TRUE(goes_on);
}

TEST_F(tftp_test, the_socket_handler_answers_the_sender_of_the_datagram)
{
	int server = socket(AF_INET, SOCK_DGRAM, 0), device = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_GE(server, 0);
	ASSERT_GE(device, 0);
	// Port 0 lets the kernel pick free ports, which getsockname reads back below.
	sockaddr_in loopback = ipv4_destination(INADDR_LOOPBACK, 0);
	ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
	ASSERT_EQ(bind(device, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
	sockaddr_in server_address, device_address;
	socklen_t length = sizeof server_address;
	getsockname(server, reinterpret_cast<sockaddr*>(&server_address), &length);
	// getsockname overwrites the length, so it is set again for the second call.
	length = sizeof device_address;
	getsockname(device, reinterpret_cast<sockaddr*>(&device_address), &length);
	add_device(INADDR_LOOPBACK, 3000);
	bytes request = read_request("linux.arm64");
	// The datagram is queued on the server's socket before handle_tftp runs, so its receive has
	// something to read.
	ASSERT_EQ(sendto(device, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&server_address),
			 sizeof server_address),
		  ssize_t(request.size()));

	bool goes_on = false;
	state.sockets.tftp = server;
	std::vector<std::string> lines = printed_by([&] { goes_on = handle_tftp(state); });
	EXPECT_TRUE(lines.empty());
	EXPECT_TRUE(goes_on);
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].address, uint32_t(INADDR_LOOPBACK));
	EXPECT_EQ(captured[0].port, ntohs(device_address.sin_port));
	EXPECT_EQ(captured[0].data, data_block(1, 0, 1452));
	close(server);
	close(device);

	// Descriptor -1 makes the receive fail with EBADF, which must end in false.
	state.sockets.tftp = -1;
	lines = printed_by([&] { goes_on = handle_tftp(state); });
	EXPECT_EQ(lines, std::vector<std::string>{"TFTP receive error: Bad file descriptor"});
	EXPECT_FALSE(goes_on);
}
