/*
 * Drives the BOOTP request handler with built datagrams and checks what it prints, what it sends
 * and which device records it leaves. A request is copied into a prefilled buffer and handed to
 * the handler while its output is collected as lines; replies are then read back from captured.
 * The tests share the fixture's options, device records and a clock that they move by hand, so
 * loops whose cases would leave records or replies behind reset them first. The last test goes
 * through the socket entry point instead.
 */
#include "handler_fixture.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "boot_image.hpp"
#include "bootp.hpp"
#include "install.hpp"
#include "mem_ops_recorder.hpp"
#include "system_allocator.hpp"

// The records below divide these bytes without gaps: 100 + 200 + 0 + 3000 + 300 + 400 = 4000. A
// start pointer together with a size therefore tells which image was chosen; the start alone does
// not, since arm and arm64 share offset 300.
static uint8_t image_bytes[4000];

// arm is in the table with no bytes: a build that was not given that image.
static const boot_image test_images[] = {
	{0x83, "mips", image_bytes, 100},
	{0x82, "e500", image_bytes + 100, 200},
	{0x89, "arm", image_bytes + 300, 0},
	{0x8b, "arm64", image_bytes + 300, 3000},
	{0x8c, "arm64_uefi", image_bytes + 3300, 300},
	{0x8f, "x86_64", image_bytes + 3600, 400},
	{0xffffffff, nullptr, image_bytes + 4000, 0},
};

class bootp_test : public handler_fixture {
protected:
	void SetUp() override
	{
		handler_fixture::SetUp();
		state.boot_images = test_images;
		options.client_ip.value = htonl(ipv4(10, 0, 0, 5));
		options.server_ip.value = htonl(ipv4(10, 0, 0, 1));
		options.netmask.value = htonl(ipv4(255, 255, 255, 0));
		system_arm64 = add_package("system-arm64.zvp", package_bytes("system", "arm64"));
		// This one counts as the i386 system package through the korvex- in its name. The tools
		// package for mips does not count, so a mips device is refused until a test adds a system
		// package.
		add_package("base-i386.zvp", package_bytes("korvex-base", "i386"));
		add_package("system-ppc.zvp", package_bytes("system", "powerpc"));
		add_package("system-arm.zvp", package_bytes("system", "arm"));
		add_package("tools-mips.zvp", package_bytes("tools", "mips"));
	}

	// Answers the request from the receive buffer, behind which lie bytes of
	// an earlier, longer datagram that must never be read.
	bool answer(const bootp_request& request)
	{
		bytes packet = request.packet();
		// The filler is not zero, so a value wrongly taken from behind the packet differs from the
		// zero that the handler must see there.
		memset(receive_buffer, 0xee, sizeof receive_buffer);
		memcpy(receive_buffer, packet.data(), packet.size());
		return answer_bootp_request(state, received_datagram{receive_buffer, uint32_t(packet.size())});
	}

	std::vector<std::string> lines_of(const bootp_request& request, bool* answered = nullptr)
	{
		bool result = false;
		std::vector<std::string> lines = printed_by([&] { result = answer(request); });
		if (answered)
			*answered = result;
		return lines;
	}

	// The boot file named in the only reply sent; empty when none was sent.
	std::string boot_file()
	{
		// The length check keeps offset 108, the file name field of a BOOTP reply, inside the
		// data. Two captured replies also give an empty name, so a loop has to clear captured
		// before its next request.
		if (captured.size() != 1 || captured[0].data.size() != 300)
			return "";
		return std::string(reinterpret_cast<const char*>(&captured[0].data[108]));
	}

	uint32_t address_of(const uint8_t* mac)
	{
		mac_address key;
		memcpy(&key, mac, 6);
		// The result is in host byte order. Zero means either that the device has no record or
		// that its record has no address.
		boot_client* client = find_boot_client_by_mac(boot_clients_by_mac, key);
		return client ? ntohl(client->address.value) : 0;
	}

	std::string system_arm64;
};

TEST_F(bootp_test, out_of_memory_for_a_new_device_record_is_fatal)
{
	// Built before the fatal block, so that constructing the request does not run under the
	// recorder.
	bootp_request request(vendor_class("ARM64__boot"));
	EXPECT_FATAL(
		{
			system_allocator_recorder recorder;
			recorder.failing_size = sizeof(boot_client);
			answer(request);
		},
		"find_or_make_boot_client out of memory");
}

TEST_F(bootp_test, reply_is_a_300_byte_broadcast_to_port_68)
{
	bool answered = false;
	std::vector<std::string> lines = lines_of(bootp_request(vendor_class("ARM64__boot")), &answered);

	EXPECT_TRUE(answered);
	EXPECT_EQ(lines, std::vector<std::string>{"Assigned 10.0.0.5 to " + device});
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].socket, bootp_socket);
	EXPECT_EQ(captured[0].address, 0xffffffffu);
	EXPECT_EQ(captured[0].port, 68);
	// Starting from zeros makes the final comparison cover all 300 bytes: fields that are not
	// filled in below, such as the server name at 44 to 107, must be sent as zero.
	bytes reply(300, 0);
	reply[0] = 2;
	reply[1] = 1;
	reply[2] = 6;
	const uint8_t xid[4] = {0xde, 0xad, 0xbe, 0xef};
	memcpy(&reply[4], xid, 4);
	const uint8_t yiaddr[4] = {10, 0, 0, 5}, siaddr[4] = {10, 0, 0, 1};
	memcpy(&reply[16], yiaddr, 4);
	memcpy(&reply[20], siaddr, 4);
	memcpy(&reply[28], device_mac, 6);
	// The hardware address field is 16 bytes long. The ten bytes after the MAC are compared too,
	// with the values 0xa6 to 0xaf, so a reply that cleared them would fail.
	for (int index = 6; index < 16; ++index)
		reply[28 + index] = uint8_t(0xa0 + index);
	memcpy(&reply[108], "linux.arm64", 11);
	// The magic cookie that opens the vendor area, followed at once by the end option. The reply
	// carries no other options, and the rest of the area is zero.
	const uint8_t cookie[5] = {99, 130, 83, 99, 255};
	memcpy(&reply[236], cookie, 5);
	EXPECT_EQ(captured[0].data, reply);
}

TEST_F(bootp_test, boot_class_comes_from_options_60_and_93)
{
	// The 00007 inside this text does not choose an architecture: the cases with the text alone
	// find no class, and option 93 has to supply it.
	const bytes pxe = vendor_class("PXEClient:Arch:00007:UNDI:003016");
	// clang-format off
	struct {
		const char* name;
		// The option bytes after the cookie, 60 at most in the smallest request, so indices run
		// from 0 to 59.
		bytes window;
		bool verbose;
		std::string boot_file; // empty: no reply
		// The exact lines in order; an empty list demands that nothing is printed.
		std::vector<std::string> lines;
	} cases[] = {
		{"PXE text then architecture 7", pxe + client_architecture(7), false, "linux.x86_64",
		 {"Assigned 10.0.0.5 to " + device}},
		{"PXE text then architecture 11", pxe + client_architecture(11), false, "linux.arm64_uefi",
		 {"Assigned 10.0.0.5 to " + device}},
		{"architecture 0", client_architecture(0), false, "linux.x86_64", {"Assigned 10.0.0.5 to " + device}},
		{"architecture 9", client_architecture(9), false, "linux.x86_64", {"Assigned 10.0.0.5 to " + device}},
		{"architecture 6 replaced by a later vendor class", client_architecture(6) + vendor_class("ARM64__boot"),
		 false, "linux.arm64", {"Assigned 10.0.0.5 to " + device}},
		{"architecture 6 alone", client_architecture(6), false, "",
		 {"Unknown BOOTP architecture option carch:6 from " + device}},
		{"two boot classes share the e500 image", vendor_class("e500sboot"), false, "linux.e500",
		 {"Assigned 10.0.0.5 to " + device}},
		{"boot classes are matched with their case", vendor_class("mips_boot"), false, "",
		 {"Unknown BOOTP architecture option mips_boot from " + device}},
		{"a vendor class shorter than PXEClient is the class", vendor_class("PXEClien"), false, "",
		 {"Unknown BOOTP architecture option PXEClien from " + device}},
		// A device's text cannot add a line of its own to the log.
		{"a vendor class is printed with its line ends escaped",
		 vendor_class("x\nRebooting device 02:AD:00:00:0E:99\ny"), false, "",
		 {"Unknown BOOTP architecture option x\\x0aRebooting device 02:AD:00:00:0E:99\\x0ay from " + device}},
		{"PXE text alone", pxe, true, "", {"Could not determine architecture for BOOTP request from " + device}},
		{"PXE text alone without -v", pxe, false, "", {}},
		{"empty vendor class", vendor_class(""), true, "",
		 {"Could not determine architecture for BOOTP request from " + device}},
		{"pad bytes are skipped one at a time", bytes{0, 0, 0} + vendor_class("ARM64__boot"), false, "linux.arm64",
		 {"Assigned 10.0.0.5 to " + device}},
		{"other options are skipped", bytes{53, 1, 3, 12, 2, 'q', 'x'} + vendor_class("e500_boot"), false,
		 "linux.e500", {"Assigned 10.0.0.5 to " + device}},
		{"the end option stops the walk", bytes{255} + vendor_class("ARM64__boot"), true, "",
		 {"Could not determine architecture for BOOTP request from " + device}},
		{"an option running past the window keeps the class found before it",
		 client_architecture(6) + bytes{43, 200}, true, "",
		 {"Malformed BOOTP request from " + device, "Unknown BOOTP architecture option carch:6 from " + device}},
		// Index 58 holds option 93 of length 0: its value lies past the
		// datagram and reads as zero, whatever the buffer holds there.
		{"an option value past the datagram reads as zero", bytes(58, 0) + bytes{93, 0}, false, "linux.x86_64",
		 {"Assigned 10.0.0.5 to " + device}},
		// The last byte of the window is never read as a code.
		{"no code is read at the last window index", bytes(59, 0) + bytes{93}, true, "",
		 {"Could not determine architecture for BOOTP request from " + device}},
	};
	// clang-format on
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		// Complaints are throttled and the clock stands still here. Neighbouring cases expect the
		// same complaint from the same device, which works only if its stamps are forgotten in
		// between.
		forget_devices();
		captured.clear();
		options.verbose = one.verbose;
		bool answered = false;
		std::vector<std::string> lines = lines_of(bootp_request(one.window), &answered);
		EXPECT_EQ(lines, one.lines);
		EXPECT_EQ(boot_file(), one.boot_file);
		// With sending intact, the handler's result is true exactly when a reply went out.
		EXPECT_EQ(answered, !one.boot_file.empty());
	}
}

// An option at index i of length L is whole while i + L is at most 59: its
// value then ends at window index 60, just past the window, here inside a
// datagram two bytes longer than the smallest request.
TEST_F(bootp_test, an_option_may_end_just_past_the_window)
{
	const std::string received = "Received a BOOTP request from " + device + " (arm64)";
	const std::string undetermined = "Could not determine architecture for BOOTP request from " + device;
	// clang-format off
	struct {
		const char* name;
		// The class text has 11 letters. After 48 pad bytes its option starts at index 48, 48 + 11
		// = 59, and the text fills indices 50 to 60. One more pad byte makes the sum 60, and the
		// option counts as malformed.
		bytes window;
		std::string boot_file; // empty: no reply
		std::vector<std::string> lines;
	} cases[] = {
		{"i + L = 59", bytes(48, 0) + vendor_class("ARM64__boot"), "linux.arm64",
		 {received, "Assigned 10.0.0.5 to " + device}},
		{"i + L = 60", bytes(49, 0) + vendor_class("ARM64__boot"), "",
		 {"Malformed BOOTP request from " + device, undetermined}},
	};
	// clang-format on
	options.verbose = true;
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		forget_devices();
		captured.clear();
		bootp_request request(one.window);
		// Two bytes more than the smallest request of 328 bring window index 60 into the datagram.
		// Without them the last letter of the class would read as zero and the lookup would miss.
		request.length = 330;
		EXPECT_EQ(lines_of(request), one.lines);
		EXPECT_EQ(boot_file(), one.boot_file);
	}
}

TEST_F(bootp_test, verbose_names_the_image_before_the_assignment)
{
	options.verbose = true;
	EXPECT_EQ(lines_of(bootp_request(vendor_class("ARM64UEFI__boot"))),
		  (std::vector<std::string>{"Received a BOOTP request from " + device + " (arm64_uefi)",
					    "Assigned 10.0.0.5 to " + device}));
}

TEST_F(bootp_test, addresses_are_handed_out_once_skipping_held_ones_and_the_server)
{
	// The server now sits in the path of the search: the first device gets .5, and the second
	// finds .5 held and .6 taken by the server, so it gets .7.
	options.server_ip.value = htonl(ipv4(10, 0, 0, 6));
	const uint8_t first[6] = {2, 0, 0, 0, 0, 1}, second[6] = {2, 0, 0, 0, 0, 2}, third[6] = {2, 0, 0, 0, 0, 3};
	const bytes arm64 = vendor_class("ARM64__boot");

	EXPECT_EQ(lines_of(bootp_request(arm64, first)),
		  std::vector<std::string>{"Assigned 10.0.0.5 to 02:00:00:00:00:01"});
	EXPECT_EQ(lines_of(bootp_request(arm64, second)),
		  std::vector<std::string>{"Assigned 10.0.0.7 to 02:00:00:00:00:02"});
	// A device that asks again keeps its address.
	EXPECT_EQ(lines_of(bootp_request(arm64, first)),
		  std::vector<std::string>{"Assigned 10.0.0.5 to 02:00:00:00:00:01"});
	EXPECT_EQ(lines_of(bootp_request(arm64, third)),
		  std::vector<std::string>{"Assigned 10.0.0.8 to 02:00:00:00:00:03"});
	ASSERT_EQ(captured.size(), 4u);
	const uint8_t yiaddr[4] = {10, 0, 0, 5};
	// The third capture is the reply to the repeated request; bytes 16 to 19 hold the address
	// given to the client.
	EXPECT_TRUE(std::equal(yiaddr, yiaddr + 4, captured[2].data.begin() + 16));
	// Four requests but three devices: asking again adds no second entry.
	EXPECT_EQ(boot_clients_by_ip.count, 3u);
}

TEST_F(bootp_test, the_search_wraps_from_the_last_host_address_to_the_first)
{
	// The last host address of the /24. For the second device the search must pass over the
	// broadcast address .255, the network address .0 and the server's .1 before it reaches .2.
	options.client_ip.value = htonl(ipv4(10, 0, 0, 254));
	const uint8_t first[6] = {2, 0, 0, 0, 0, 1}, second[6] = {2, 0, 0, 0, 0, 2};
	const bytes arm64 = vendor_class("ARM64__boot");

	EXPECT_EQ(lines_of(bootp_request(arm64, first)),
		  std::vector<std::string>{"Assigned 10.0.0.254 to 02:00:00:00:00:01"});
	// 10.0.0.1, the first host address, is the server's.
	EXPECT_EQ(lines_of(bootp_request(arm64, second)),
		  std::vector<std::string>{"Assigned 10.0.0.2 to 02:00:00:00:00:02"});
}

TEST_F(bootp_test, a_device_is_refused_once_every_host_address_is_held)
{
	// Two host addresses: the server's and one for a device.
	options.netmask.value = htonl(ipv4(255, 255, 255, 252));
	options.client_ip.value = htonl(ipv4(10, 0, 0, 2));
	const uint8_t first[6] = {2, 0, 0, 0, 0, 1}, second[6] = {2, 0, 0, 0, 0, 2};
	const bytes arm64 = vendor_class("ARM64__boot");
	EXPECT_EQ(lines_of(bootp_request(arm64, first)),
		  std::vector<std::string>{"Assigned 10.0.0.2 to 02:00:00:00:00:01"});
	captured.clear();

	bool answered = true;
	EXPECT_EQ(lines_of(bootp_request(arm64, second), &answered),
		  std::vector<std::string>{"Ignoring 02:00:00:00:00:02, no free client address"});
	EXPECT_FALSE(answered);
	// A complaint is repeated once more than 40 has passed on the clock since it was last printed.
	// The silent request at 40 does not renew the stamp, or the one at 41 would be silent as well.
	clock_now += 40;
	EXPECT_EQ(lines_of(bootp_request(arm64, second)), std::vector<std::string>{});
	clock_now += 1;
	EXPECT_EQ(lines_of(bootp_request(arm64, second)),
		  std::vector<std::string>{"Ignoring 02:00:00:00:00:02, no free client address"});
	EXPECT_TRUE(captured.empty());
	// A zero alone would not show whether a record exists; the count by address confirms that the
	// refused device holds nothing.
	EXPECT_EQ(address_of(second), 0u);
	EXPECT_EQ(boot_clients_by_ip.count, 1u);

	// A full network does not shut out the device that already holds an address.
	EXPECT_EQ(lines_of(bootp_request(arm64, first)),
		  std::vector<std::string>{"Assigned 10.0.0.2 to 02:00:00:00:00:01"});
}

TEST_F(bootp_test, the_mac_filter_answers_only_its_device)
{
	const uint8_t other[6] = {2, 0, 0, 0, 0, 9};
	memcpy(&options.mac_filter, device_mac, 6);
	const bytes arm64 = vendor_class("ARM64__boot");

	EXPECT_EQ(lines_of(bootp_request(arm64, other)),
		  std::vector<std::string>{"Ignoring 02:00:00:00:00:09, wrong MAC address"});
	EXPECT_TRUE(captured.empty());
	EXPECT_EQ(lines_of(bootp_request(arm64)), std::vector<std::string>{"Assigned 10.0.0.5 to " + device});
}

TEST_F(bootp_test, an_installed_device_is_ignored_only_with_install_once)
{
	options.multi_install = true;
	std::vector<std::string> finished = printed_by(
		[&] { answer_install_packet(state, install_packet(device_mac, 1, 0, text_payload("WTRM\n"))); });
	// Stops here unless the install packet had its effect, since the expectations below rely on a
	// finished installation.
	ASSERT_EQ(finished.size(), 2u);
	captured.clear();
	const bytes arm64 = vendor_class("ARM64__boot");

	EXPECT_EQ(lines_of(bootp_request(arm64)), std::vector<std::string>{"Assigned 10.0.0.5 to " + device});
	options.install_once = true;
	EXPECT_EQ(lines_of(bootp_request(arm64)),
		  std::vector<std::string>{"Ignoring " + device + ", already installed once"});
	// Still the one reply from before install_once was set; the refused request sent nothing.
	EXPECT_EQ(captured.size(), 1u);
}

TEST_F(bootp_test, each_complaint_group_is_throttled_on_its_own)
{
	const uint8_t other[6] = {2, 0, 0, 0, 0, 9};
	const std::string ignored = "Ignoring 02:00:00:00:00:09, wrong MAC address";
	const std::string unknown = "Unknown BOOTP architecture option Nope from 02:00:00:00:00:09";
	memcpy(&options.mac_filter, device_mac, 6);
	bootp_request wrong_mac(vendor_class("ARM64__boot"), other);
	bootp_request wrong_class(vendor_class("Nope"), other);

	EXPECT_EQ(lines_of(wrong_mac), std::vector<std::string>{ignored});
	clock_now += 40;
	EXPECT_EQ(lines_of(wrong_mac), std::vector<std::string>{});
	// The class is checked after the filter, so this one needs the filter off.
	memset(&options.mac_filter, 0, 6);
	// Printed at 40, although the same device was complained about less than 41 ago: the unknown
	// class belongs to another group.
	EXPECT_EQ(lines_of(wrong_class), std::vector<std::string>{unknown});
	memcpy(&options.mac_filter, device_mac, 6);
	// This is 41 after the first MAC complaint but just 1 after the class complaint. The line
	// appears again, so the class complaint did not renew the stamp of the MAC group.
	clock_now += 1;
	EXPECT_EQ(lines_of(wrong_mac), std::vector<std::string>{ignored});
	EXPECT_TRUE(captured.empty());
}

TEST_F(bootp_test, a_verbose_only_complaint_renews_its_stamp_without_verbose)
{
	// The bare nine letters already count as PXE text and name no class, whereas one letter less
	// is looked up as a class.
	bootp_request no_class(vendor_class("PXEClient"));
	const std::string line = "Could not determine architecture for BOOTP request from " + device;

	// Nothing is printed without verbose, yet the stamp is taken. That is why the verbose request
	// at 40 stays silent and the one at 41 prints; without the stamp, the line would appear at 40.
	EXPECT_EQ(lines_of(no_class), std::vector<std::string>{});
	options.verbose = true;
	clock_now += 40;
	EXPECT_EQ(lines_of(no_class), std::vector<std::string>{});
	clock_now += 1;
	EXPECT_EQ(lines_of(no_class), std::vector<std::string>{line});
}

TEST_F(bootp_test, a_system_package_of_an_accepted_architecture_is_needed)
{
	struct {
		const char* name;
		const char* package_name;
		// Mips_boot accepts packages for mips and smips, so an smips system package is enough,
		// while an mmips one is not.
		const char* package_arch;
		bool answered;
	} cases[] = {
		{"named system", "system", "smips", true},
		{"name containing korvex-", "my-korvex-os", "mips", true},
		{"korvex without the dash", "korvex", "mips", false},
		{"system package of another architecture", "system", "mmips", false},
	};
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		forget_devices();
		captured.clear();
		// Drops the packages from SetUp and from the previous case, so that the candidate alone
		// decides the outcome.
		options.packages.clear();
		add_package("candidate.zvp", package_bytes(one.package_name, one.package_arch));
		// Has an accepted architecture but no system name, so it must not rescue the refused
		// cases.
		add_package("tools-mips.zvp", package_bytes("tools", "mips"));
		std::vector<std::string> lines = lines_of(bootp_request(vendor_class("Mips_boot")));
		if (one.answered) {
			EXPECT_EQ(lines, std::vector<std::string>{"Assigned 10.0.0.5 to " + device});
			EXPECT_EQ(boot_file(), "linux.mips");
		} else {
			// The message names the smallest architecture of the class.
			EXPECT_EQ(lines, std::vector<std::string>{"Can't Fernload " + device +
								  ", please supply the mips system package"});
			EXPECT_TRUE(captured.empty());
		}
	}
}

TEST_F(bootp_test, a_package_path_that_no_longer_reads_does_not_count)
{
	const std::string refused = "Can't Fernload " + device + ", please supply the arm64 system package";
	bootp_request arm64(vendor_class("ARM64__boot"));

	// The path stays in the options while the file behind it goes, comes back as junk and finally
	// as a package. The answers change with it, so the file is looked at again for each of these
	// requests.
	unlink(system_arm64.c_str());
	EXPECT_EQ(lines_of(arm64), std::vector<std::string>{refused});
	// Past the throttle, so that the same refusal is printed a second time.
	clock_now += 41;
	write_file("system-arm64.zvp", bytes(100, 'x'));
	EXPECT_EQ(lines_of(arm64), std::vector<std::string>{refused});
	write_file("system-arm64.zvp", package_bytes("system", "arm64"));
	EXPECT_EQ(lines_of(arm64), std::vector<std::string>{"Assigned 10.0.0.5 to " + device});
}

TEST_F(bootp_test, a_class_whose_image_is_missing_is_refused)
{
	// The complaint expected below is printed only when verbose is on.
	options.verbose = true;
	// With a tile package here and an arm one from SetUp, the missing image is the one thing left
	// to refuse these classes.
	add_package("system-tile.zvp", package_bytes("system", "tile"));
	// arm has no bytes in the table; tile is not in it at all.
	for (const char* boot_class : {"ARM__boot", "tile_boot"}) {
		SCOPED_TRACE(boot_class);
		forget_devices();
		EXPECT_EQ(
			lines_of(bootp_request(vendor_class(boot_class))),
			std::vector<std::string>{"Could not determine architecture for BOOTP request from " + device});
		EXPECT_TRUE(captured.empty());
	}
}

TEST_F(bootp_test, every_reply_chooses_the_image_again)
{
	mac_address key;
	memcpy(&key, device_mac, 6);
	lines_of(bootp_request(vendor_class("ARM64__boot")));
	// Looked up once and read again after the second reply, so the test also needs the record to
	// be updated in place.
	boot_client* client = find_boot_client_by_mac(boot_clients_by_mac, key);
	ASSERT_NE(client, nullptr);
	EXPECT_EQ(client->image_start, test_images[3].start);
	EXPECT_EQ(client->image_size, 3000u);

	// Architecture 7 selects the x86_64 image, the record at index 5. The device keeps its address
	// although its image changes.
	lines_of(bootp_request(client_architecture(7)));
	EXPECT_EQ(client->image_start, test_images[5].start);
	EXPECT_EQ(client->image_size, 400u);
	EXPECT_EQ(ntohl(client->address.value), ipv4(10, 0, 0, 5));
}

TEST_F(bootp_test, datagrams_that_are_no_ethernet_request_for_port_67_are_dropped)
{
	// clang-format off
	struct {
		const char* name;
		// Damages one property of an otherwise good request, so nothing else can explain the drop.
		// The length of 327 is one byte below the smallest that is accepted.
		void (*spoil)(bootp_request&);
		bool verbose;
		// A wrong hardware type or address length is reported, and only with verbose; the other
		// cases stay silent even then.
		std::vector<std::string> lines;
	} cases[] = {
		{"shorter than 328 bytes", [](bootp_request& r) { r.length = 327; }, true, {}},
		{"for port 68", [](bootp_request& r) { r.port = 68; }, true, {}},
		{"a reply", [](bootp_request& r) { r.op = 2; }, true, {}},
		{"not Ethernet", [](bootp_request& r) { r.htype = 6; }, true, {"Non-ethernet BOOTP request"}},
		{"a long hardware address", [](bootp_request& r) { r.hlen = 16; }, true, {"Non-ethernet BOOTP request"}},
		{"not Ethernet without -v", [](bootp_request& r) { r.htype = 6; }, false, {}},
	};
	// clang-format on
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		options.verbose = one.verbose;
		bootp_request request(vendor_class("ARM64__boot"));
		one.spoil(request);
		bool answered = true;
		EXPECT_EQ(lines_of(request, &answered), one.lines);
		EXPECT_FALSE(answered);
		EXPECT_TRUE(captured.empty());
		// The request is dropped before a device record is made for it.
		EXPECT_EQ(boot_clients_by_mac.count, 0u);
	}
}

TEST_F(bootp_test, a_failed_send_is_reported_and_the_address_kept)
{
	send_error = ENETUNREACH;
	bool answered = false;
	EXPECT_EQ(lines_of(bootp_request(vendor_class("ARM64__boot")), &answered),
		  (std::vector<std::string>{"Failed to send BOOTP reply to " + device,
					    "BOOTP send error: Network is unreachable"}));
	// True means that the request was accepted and a reply attempted, not that the reply was sent.
	EXPECT_TRUE(answered);
	EXPECT_EQ(address_of(device_mac), ipv4(10, 0, 0, 5));

	// The device asks again once sending works, and gets the address it was assigned before the
	// failed send.
	send_error = 0;
	EXPECT_EQ(lines_of(bootp_request(vendor_class("ARM64__boot"))),
		  std::vector<std::string>{"Assigned 10.0.0.5 to " + device});
}

TEST_F(bootp_test, the_socket_handler_reads_one_datagram)
{
	// A local datagram pair takes the place of the raw socket and keeps message boundaries, so one
	// send is one request.
	int pair[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
	const uint8_t other[6] = {2, 0, 0, 0, 0, 9};
	// The filter makes the handler refuse this sender. The printed MAC then proves that the
	// datagram was read and parsed, without a reply being involved.
	memcpy(&options.mac_filter, device_mac, 6);
	bytes packet = bootp_request(vendor_class("ARM64__boot"), other).packet();
	ASSERT_EQ(send(pair[0], packet.data(), packet.size(), 0), ssize_t(packet.size()));

	bool answered = true;
	std::vector<std::string> lines = printed_by([&] {
		state.sockets.raw_bootp = pair[1];
		answered = handle_bootp(state);
	});
	EXPECT_EQ(lines, std::vector<std::string>{"Ignoring 02:00:00:00:00:09, wrong MAC address"});
	EXPECT_FALSE(answered);
	close(pair[0]);
	close(pair[1]);

	lines = printed_by([&] {
		// Receiving on descriptor -1 fails with EBADF whatever else is open. It also replaces the
		// number of the descriptor just closed, which must not stay in the state.
		state.sockets.raw_bootp = -1;
		answered = handle_bootp(state);
	});
	EXPECT_EQ(lines, std::vector<std::string>{"BOOTP receive error: Bad file descriptor"});
	EXPECT_FALSE(answered);
}
