/*
 * Plays a device against answer_install_packet: builds request frames, catches the replies through
 * the replaced sender and compares them, the printed lines and the device's record with what is
 * expected. The record in the fixture's server_state lives from one request to the next, so the
 * order within a test matters: discovery, YACK, STRT, then RETR until an empty frame comes in
 * place of an announcement, then WTRM. Two counters in the fixture stand for the device's memory
 * and decide whether the server takes a request as new or as a repeat. Tests with several rows
 * free the records between rows where a row needs a new device.
 */
#include "handler_fixture.hpp"

#include <sys/socket.h>

#include "install.hpp"
#include "mem_ops_recorder.hpp"
#include "system_allocator.hpp"

static const uint8_t zero_mac[6] = {};

// A reply taken apart: two 6-byte addresses, four 16-bit numbers from offset 12, and the payload
// from offset 20. `size` is the length of the whole datagram, kept apart from payload_length so
// that the two can be checked against each other.
struct reply_frame {
	bytes sender, target;
	uint16_t reserved, payload_length, counter, counter_echo;
	bytes payload;
	size_t size;
};

// Reads the low byte first: 06 00 gives 6. The range is not checked here; parse_reply has made
// sure of 20 bytes before it calls.
static uint16_t u16_at(const bytes& data, size_t offset)
{
	return uint16_t(data[offset] | data[offset + 1] << 8);
}

static reply_frame parse_reply(const captured_datagram& datagram)
{
	const bytes& data = datagram.data;
	reply_frame frame = {};
	frame.size = data.size();
	// A datagram too short for the header gives zeros and its size. only_reply then fails on the
	// size, since 20 + 0 is more than the bytes that came, and nothing is read past the end.
	if (data.size() < 20)
		return frame;
	frame.sender.assign(data.begin(), data.begin() + 6);
	frame.target.assign(data.begin() + 6, data.begin() + 12);
	frame.reserved = u16_at(data, 12);
	frame.payload_length = u16_at(data, 14);
	frame.counter = u16_at(data, 16);
	frame.counter_echo = u16_at(data, 18);
	frame.payload.assign(data.begin() + 20, data.end());
	return frame;
}

static std::string text_of(const bytes& payload)
{
	return std::string(payload.begin(), payload.end());
}

// The type line and eight fields, one to a line. The second field comes back in the offer, the
// fourth is the architecture that packages are chosen by, and the eighth is the free space in
// bytes, where 0 turns the size test off.
static std::string discovery(const std::string& arch, const std::string& free_space)
{
	return "DSCV\nQuorvix QX-200\nQX200-ABC\nkorvex\n" + arch + "\nnand\n1\nemulated\n" + free_space + "\n";
}

class install_test : public handler_fixture {
protected:
	// The device's side of the counters: its own goes up with every new
	// request, and its echo is the counter of the server's last frame.
	uint16_t device_counter = 100;
	// Starts at 0 like the counter of a new record. It changes only when exactly one frame was
	// caught, so after an unanswered request the device goes on echoing the older counter.
	uint16_t server_counter = 0;
	bytes last_request;

	void SetUp() override
	{
		handler_fixture::SetUp();
		// Without this the first WTRM would end the test process, as the test of a single
		// installation shows.
		options.multi_install = true;
	}

	// Sends a new request, with the echo a device gives (the counter of the
	// server's last frame) unless another is named, and returns the lines
	// printed; the frames sent are in `captured`.
	std::vector<std::string> request(const std::string& text, int echo = -1)
	{
		// The counter moves before the frame is built, so during the checks it is the number of
		// the request just sent. only_reply expects an echo one lower: the first request carries
		// 101 and its reply 100.
		++device_counter;
		// A negative echo means "use server_counter". No 16-bit echo is negative, so a test can
		// still name any value from 0 to 65535, the last one included.
		last_request = install_packet(device_mac, device_counter, echo < 0 ? server_counter : uint16_t(echo),
					      text_payload(text));
		return send_again();
	}

	// The last request once more, unchanged.
	std::vector<std::string> send_again()
	{
		// Cleared for each sending, so that one entry afterwards means one answer to this very
		// request. The server takes a request as a repeat when its echo is one below the record's
		// counter, in 16 bits; last_request keeps its old echo and therefore becomes a repeat once
		// it has been answered.
		captured.clear();
		std::vector<std::string> lines = printed_by([&] { answer_install_packet(state, last_request); });
		if (captured.size() == 1)
			server_counter = parse_reply(captured[0]).counter;
		return lines;
	}

	// Checks what the replies have in common and returns the decoded frame. It takes nothing out
	// of `captured`, so it may be called again for the same reply. The ASSERT macros need a void
	// function, hence the early return of an empty frame when the count is wrong.
	reply_frame only_reply()
	{
		EXPECT_EQ(captured.size(), 1u);
		if (captured.size() != 1)
			return reply_frame{};
		EXPECT_EQ(captured[0].socket, install_socket);
		EXPECT_EQ(captured[0].address, 0xffffffffu);
		EXPECT_EQ(captured[0].port, 5000);
		reply_frame frame = parse_reply(captured[0]);
		EXPECT_EQ(frame.size, 20u + frame.payload_length);
		EXPECT_EQ(frame.sender, bytes(6, 0));
		EXPECT_EQ(frame.target, bytes(device_mac, device_mac + 6));
		EXPECT_EQ(frame.counter_echo, uint16_t(device_counter - 1));
		return frame;
	}

	// Searches the tree at each call, so no pointer outlives forget_devices, which frees the
	// records. The result is null until the device has sent something that makes a record.
	install_client* record()
	{
		mac_address key;
		memcpy(&key, device_mac, 6);
		return find_install_client(install_clients_by_mac, key);
	}

	// `announced` is the size from the FILE text and `pieces` holds the length of each non-empty
	// payload, so a test can compare the promise, the content and the way it was cut.
	struct received_file {
		std::string name;
		int64_t announced;
		bytes data;
		std::vector<size_t> pieces;
	};

	// RETR until the server has nothing left: every file with its
	// announcement and its pieces; `lines` gets what was printed.
	std::vector<received_file> receive_files(std::vector<std::string>* lines = nullptr)
	{
		std::vector<received_file> files;
		// The guard counts files, not pieces, and turns a server that keeps announcing into a test
		// failure instead of an endless loop.
		for (int guard = 0; guard < 1000; ++guard) {
			std::vector<std::string> printed = request("RETR\n");
			if (lines)
				lines->insert(lines->end(), printed.begin(), printed.end());
			reply_frame announcement = only_reply();
			// The empty frame has two meanings, told apart by its place: instead of an
			// announcement it says that no file is left, after an announcement it ends that file.
			// An empty file is therefore an announcement followed at once by an empty frame.
			if (announcement.payload_length == 0)
				return files;
			std::string text = text_of(announcement.payload);
			received_file file;
			// For "FILE\nfonts.zvd\n700\n" the line ends are at 4 and 14, so the name is the 9
			// characters from 5 on, and atoll reads from 15 and stops at the last line end.
			size_t first = text.find('\n'), second = text.find('\n', first + 1);
			EXPECT_EQ(text.substr(0, first), "FILE");
			file.name = text.substr(first + 1, second - first - 1);
			file.announced = atoll(text.c_str() + second + 1);
			// The zero byte that ends the text is sent as part of the payload and counted in its
			// length.
			EXPECT_EQ(text.back(), '\0');
			for (;;) {
				printed = request("RETR\n");
				if (lines)
					lines->insert(lines->end(), printed.begin(), printed.end());
				reply_frame piece = only_reply();
				if (piece.payload_length == 0)
					break;
				file.pieces.push_back(piece.payload.size());
				file.data.insert(file.data.end(), piece.payload.begin(), piece.payload.end());
			}
			files.push_back(file);
		}
		ADD_FAILURE() << "the transfer does not end";
		return files;
	}

	// Discovery, acceptance and start, as a device runs them; true when the
	// offer came.
	bool start_transfer(const std::string& arch = "arm64", const std::string& free_space = "0")
	{
		request(discovery(arch, free_space));
		// A refused discovery sends no frame. Going on would make the next request echo a counter
		// one behind the record's, and the server would treat it as a repeat.
		if (captured.size() != 1)
			return false;
		// Both are answered with an empty frame. STRT is what makes the first RETR bring an
		// announcement; without it the first RETR brings file data at once.
		request("YACK\n");
		request("STRT\n");
		return captured.size() == 1;
	}
};

TEST_F(install_test, a_whole_installation_sends_every_chosen_file_in_order)
{
	std::string system = add_package("system-arm64.zvp", package_bytes("system", "arm64", 2500));
	std::string apps = add_package("apps-arm64.zvp", package_bytes("apps", "arm64", 2048));
	// Neither mips .zvp may go to an arm64 device. The .zvd below also names mips and is sent all
	// the same: its architecture does not matter.
	add_package("tools-mips.zvp", package_bytes("tools", "mips", 300));
	add_package("system-mips.zvp", package_bytes("system", "mips", 300));
	std::string fonts = add_package("fonts.zvd", package_bytes("fonts", "mips", 700));
	std::string script = write_file("setup.txt", bytes{'e', 'c', 'h', 'o', '\n'});
	options.script_path = script.c_str();

	EXPECT_EQ(request(discovery("arm64", "1000000")), std::vector<std::string>{});
	reply_frame offer = only_reply();
	// A new record counts from 0 and each new request moves it by one: the offer carries 1, the
	// answer to YACK 2 and the one to STRT 3.
	EXPECT_EQ(offer.counter, 1);
	EXPECT_EQ(offer.reserved, 0);
	// With a script the configuration is not kept.
	EXPECT_EQ(offer.payload, text_payload("OFFR\nQX200-ABC\n\n\n"));

	EXPECT_EQ(request("YACK\n"), std::vector<std::string>{"Formatting device " + device});
	EXPECT_EQ(only_reply().payload_length, 0);
	EXPECT_EQ(only_reply().counter, 2);
	EXPECT_EQ(request("STRT\n"), std::vector<std::string>{"Sending packages to device " + device});
	EXPECT_EQ(only_reply().payload_length, 0);

	std::vector<std::string> lines;
	std::vector<received_file> files = receive_files(&lines);
	// Printed once, by the RETR that finds no file left. The middle words appear because a script
	// was sent; without one the line is "Packages sent to device".
	EXPECT_EQ(lines, std::vector<std::string>{"Packages and configuration script sent to device " + device});
	ASSERT_EQ(files.size(), 4u);
	// Packages keep the order in which they were given, and the script comes last, under the name
	// autorun.scr whatever it is called on disk.
	const std::pair<std::string, std::string> expected[] = {
		{"system-arm64.zvp", system}, {"apps-arm64.zvp", apps}, {"fonts.zvd", fonts}, {"autorun.scr", script}};
	for (size_t index = 0; index < 4; ++index) {
		SCOPED_TRACE(expected[index].first);
		EXPECT_EQ(files[index].name, expected[index].first);
		bytes content = read_file(expected[index].second);
		EXPECT_EQ(files[index].data, content);
		EXPECT_EQ(files[index].announced, int64_t(content.size()));
	}
	// 2500 bytes are two pieces of 1024 and a rest of 452.
	EXPECT_EQ(files[0].pieces, (std::vector<size_t>{1024, 1024, 452}));
	// A size that is a multiple of 1024 ends with a full piece, then the
	// empty frame.
	EXPECT_EQ(files[1].pieces, (std::vector<size_t>{1024, 1024}));

	EXPECT_EQ(request("WTRM\n"), (std::vector<std::string>{"Rebooting device " + device,
							       "Successfully finished installing device " + device}));
	reply_frame term = only_reply();
	// Five characters and the zero byte that ends the text.
	EXPECT_EQ(term.payload_length, 6);
	EXPECT_EQ(term.payload, text_payload("TERM\n"));
	ASSERT_NE(record(), nullptr);
	EXPECT_TRUE(record()->installed);
}

TEST_F(install_test, the_end_of_a_single_installation_exits_with_status_0)
{
	options.multi_install = false;
	std::string output = folder + "/output";
	// WTRM from a device that was never seen is enough to finish an installation; no discovery has
	// to come first.
	bytes frame = install_packet(device_mac, 7, 0, text_payload("WTRM\n"));
	// The statement runs in a child process, because the handler ends it instead of returning.
	// That rules out printed_by: the child points descriptor 1 at a named file, and the parent
	// reads the lines from there afterwards. The empty pattern accepts anything on standard error.
	EXPECT_EXIT(
		{
			FILE* file = fopen(output.c_str(), "w");
			dup2(fileno(file), 1);
			answer_install_packet(state, frame);
		},
		testing::ExitedWithCode(0), "");
	std::string printed;
	for (uint8_t c : read_file(output))
		printed.push_back(char(c));
	EXPECT_EQ(printed, "Rebooting device " + device + "\nSuccessfully finished installing device " + device + "\n");
}

TEST_F(install_test, out_of_memory_for_a_new_device_record_is_fatal)
{
	// A RETR from an unknown device makes the server allocate a record. The failing size below is
	// that of install_client, so that the failure strikes this allocation.
	bytes frame = install_packet(device_mac, 7, 0, text_payload("RETR\n"));
	EXPECT_FATAL(
		{
			system_allocator_recorder recorder;
			recorder.failing_size = sizeof(install_client);
			answer_install_packet(state, frame);
		},
		"make_install_client out of memory");
}

TEST_F(install_test, ping_is_answered_for_anyone_and_makes_no_record)
{
	// The whole expected answer: a header of zeros except for the payload length at offset 14,
	// then the text. Neither the sender's address nor its counters 9 and 4 come back, as there is
	// no record to take part in the counting.
	bytes pong(20, 0);
	pong[14] = 6;
	put_text(pong, "PONG\n");
	pong.push_back(0);
	struct {
		const char* name;
		const uint8_t* sender;
		uint16_t port;
	} cases[] = {{"from the all-zero sender", zero_mac, 5000}, {"to another port", device_mac, 9999}};
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		captured.clear();
		EXPECT_TRUE(printed_by([&] {
				    answer_install_packet(
					    state, install_packet(one.sender, 9, 4, text_payload("PING\n"), one.port));
			    }).empty());
		ASSERT_EQ(captured.size(), 1u);
		EXPECT_EQ(captured[0].data, pong);
		EXPECT_EQ(captured[0].address, 0xffffffffu);
		EXPECT_EQ(captured[0].port, 5000);
		EXPECT_EQ(install_clients_by_mac.count, 0u);
	}
}

TEST_F(install_test, frames_that_are_not_for_the_server_are_dropped)
{
	// Verbose, to show that these frames are dropped without a line even then.
	options.verbose = true;
	// A complete discovery, so that in the rows that use it only the port or the sender can be the
	// reason for the drop.
	bytes dscv = text_payload(discovery("arm64", "0"));
	bytes short_frame = install_packet(device_mac, 1, 0, {});
	short_frame.resize(47);
	struct {
		const char* name;
		bytes packet;
	} cases[] = {
		{"shorter than a frame header", short_frame},
		{"for another port", install_packet(device_mac, 1, 0, dscv, 5001)},
		// The server's own broadcasts carry the all-zero sender.
		{"from the all-zero sender", install_packet(zero_mac, 1, 0, dscv)},
	};
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		EXPECT_TRUE(printed_by([&] { answer_install_packet(state, one.packet); }).empty());
		EXPECT_TRUE(captured.empty());
		EXPECT_EQ(install_clients_by_mac.count, 0u);
	}
}

TEST_F(install_test, a_repeated_request_gets_the_kept_frame_and_changes_nothing)
{
	add_package("system-arm64.zvp", package_bytes("system", "arm64", 3000));
	ASSERT_TRUE(start_transfer());
	// The first RETR brings the announcement, the second the first piece.
	request("RETR\n");
	request("RETR\n");
	bytes first_piece = captured.at(0).data;
	uint16_t counter = record()->counter;

	// By now the record's counter is 5: offer, YACK, STRT, announcement and piece. The request
	// sent again still echoes 4, which is 5 - 1, so the kept frame goes out and neither the
	// counter nor the file offset moves.
	EXPECT_TRUE(send_again().empty());
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].data, first_piece);
	EXPECT_EQ(record()->counter, counter);
	EXPECT_EQ(record()->file_offset, 1024);

	// The next new request gets the next piece: nothing was skipped.
	request("RETR\n");
	reply_frame second_piece = only_reply();
	EXPECT_EQ(second_piece.payload_length, 1024);
	bytes content = read_file(folder + "/system-arm64.zvp");
	EXPECT_EQ(second_piece.payload, bytes(content.begin() + 1024, content.begin() + 2048));
}

TEST_F(install_test, a_new_device_is_answered_whatever_its_echo)
{
	// A new record has counter 0 and nothing to send again: echo 65535, which
	// is 0 - 1 with wrap-around, is no repeat for it.
	EXPECT_EQ(request("RETR\n", 65535), std::vector<std::string>{"Packages sent to device " + device});
	reply_frame reply = only_reply();
	EXPECT_EQ(reply.counter, 1);
	EXPECT_EQ(reply.payload_length, 0);
}

TEST_F(install_test, an_unhandled_type_moves_the_counter_on)
{
	EXPECT_EQ(request("YACK\n"), std::vector<std::string>{"Formatting device " + device});
	bytes yack = last_request;
	// No frame comes back, so the device still knows counter 1 while the record has moved on to 2.
	EXPECT_TRUE(request("NACK\n").empty());
	EXPECT_TRUE(captured.empty());
	EXPECT_EQ(record()->counter, 2);

	// The YACK again is no repeat any more: it is handled anew.
	last_request = yack;
	// This YACK echoes 0, and a repeat would now have to echo 1.
	EXPECT_EQ(send_again(), std::vector<std::string>{"Formatting device " + device});
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(parse_reply(captured[0]).counter, 3);
}

TEST_F(install_test, a_refused_discovery_repeated_gets_the_empty_kept_frame)
{
	add_package("system-arm64.zvp", package_bytes("system", "arm64"));
	const std::string refused = "Can't Fernload " + device + ", please supply the mips system package";
	EXPECT_EQ(request(discovery("mips", "0")), std::vector<std::string>{refused});
	EXPECT_TRUE(captured.empty());
	// A refusal moves the counter too. The device has seen no frame and echoes 0 once more, which
	// is 1 - 1 and so a repeat.
	EXPECT_EQ(record()->counter, 1);

	// Never answered: the device repeats with echo 0 and gets 20 zero bytes.
	EXPECT_TRUE(send_again().empty());
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].data, bytes(20, 0));
}

TEST_F(install_test, the_architecture_of_a_refused_discovery_is_printed_escaped)
{
	add_package("system-arm64.zvp", package_bytes("system", "arm64"));
	// A control character is printed as a backslash, an x and two hex digits: escape becomes \x1b
	// and carriage return \x0d. The printable "[2J" between them stays as it is.
	EXPECT_EQ(request(discovery("\x1b[2J\rarm64", "0")),
		  std::vector<std::string>{"Can't Fernload " + device +
					   ", please supply the \\x1b[2J\\x0darm64 system package"});
}

// About 64 MiB into an install the counter wraps; the answer that carried
// counter 0 is repeated like any other when it was lost, and nothing of the
// file goes missing.
TEST_F(install_test, a_lost_answer_at_the_counter_wrap_is_sent_again)
{
	add_package("system-arm64.zvp", package_bytes("system", "arm64", 5000));
	ASSERT_TRUE(start_transfer());
	request("RETR\n");
	request("RETR\n");
	ASSERT_EQ(only_reply().payload_length, 1024);
	// NACKs move the counter on without an answer, each one a new request.
	captured.clear();
	// The counter climbs from 5 to 65535. Echoing the record's current counter keeps each NACK
	// from looking like a repeat. The handler is called directly, without the temporary file that
	// printed_by would open for each of some 65,000 frames.
	while (record()->counter != 65535)
		answer_install_packet(
			state, install_packet(device_mac, ++device_counter, record()->counter, text_payload("NACK\n")));
	ASSERT_TRUE(captured.empty());
	// The echo must be named: no NACK was answered, so server_counter still stands at 5. The
	// reply's counter is 65535 + 1, which is 0 in 16 bits.
	request("RETR\n", 65535);
	reply_frame at_wrap = only_reply();
	EXPECT_EQ(at_wrap.counter, 0);
	bytes content = read_file(folder + "/system-arm64.zvp");
	EXPECT_EQ(at_wrap.payload, bytes(content.begin() + 1024, content.begin() + 2048));
	bytes answer_at_wrap = captured[0].data;

	// That answer is lost: the device repeats its request, echo 65535.
	EXPECT_TRUE(send_again().empty());
	// Echo 65535 is 0 - 1 in 16 bits. A new record with counter 0 has no such repeat; this one
	// does, because it has already sent a frame.
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].data, answer_at_wrap);
	EXPECT_EQ(record()->counter, 0);
	EXPECT_EQ(record()->file_offset, 2048);

	// The first two pieces are known from above. The loop must bring the other 2952 bytes, as
	// 1024, 1024 and 904; a skipped or doubled piece would show in the comparison.
	bytes received(content.begin(), content.begin() + 2048);
	for (;;) {
		request("RETR\n");
		reply_frame piece = only_reply();
		if (piece.payload_length == 0)
			break;
		received.insert(received.end(), piece.payload.begin(), piece.payload.end());
	}
	EXPECT_EQ(received, content);
}

// A package file of `size` bytes, most of it a hole: after the header and
// architecture parts a marker part holds the rest, where the package reader
// stops reading.
static void write_sparse_package(const std::string& path, const std::string& name, uint64_t size)
{
	bytes head = package_bytes(name, "arm64");
	// A part starts with a 2-byte type and a 4-byte length, so the marker's data begins 6 bytes
	// after the present end. Its length is chosen to make the part end exactly at `size`.
	size_t marker_data = head.size() + 6;
	put_u16_le(head, 21);
	put_u32_le(head, uint32_t(size - marker_data));
	// The length at offset 4 does not count the first 8 bytes of the file. For sizes past 4 GiB
	// only the low 32 bits are stored here, so the true size can be learned only from the file
	// itself.
	uint32_t length = uint32_t(size - 8);
	memcpy(&head[4], &length, 4);
	FILE* file = fopen(path.c_str(), "wb");
	ASSERT_NE(file, nullptr) << path;
	EXPECT_EQ(fwrite(head.data(), 1, head.size(), file), head.size());
	EXPECT_EQ(fclose(file), 0);
	// Lengthens the file without writing to it; the added bytes read as zeros.
	EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0) << path;
}

// Widened before the shift, since 3 << 30 does not fit a 32-bit int.
static const uint64_t three_gib = uint64_t(3) << 30;
static const uint64_t four_gib = uint64_t(1) << 32;

// The size test over package sets of sparse files beyond 2 and 4 GiB: every
// file counts with its whole size, and the free space keeps its value up to
// 2^32 - 1.
TEST_F(install_test, the_free_space_is_compared_with_the_whole_size_of_the_set)
{
	const std::string refused = "Ignoring " + device + ", not enough space (override with -f)";
	// A set fits when its size is at most the free space. The sizes are picked so that 32-bit sums
	// would give the wrong answer: 5000 and 2^32 + 100 would come to 5100 and fit into 10000, and
	// a sum of exactly 2^32 would come to 0. In that row 5000000000 is kept as 4294967295, one
	// byte too few.
	struct {
		const char* name;
		uint64_t system_size;
		uint64_t data_size; // a .zvd besides the system package; 0 for none
		const char* free_space;
		bool offered;
	} cases[] = {
		{"3 GiB free for a 3 GiB system package", three_gib, 0, "3221225472", true},
		{"one byte less", three_gib, 0, "3221225471", false},
		{"a .zvd past 4 GiB counts whole", 5000, four_gib + 100, "10000", false},
		{"a system package past 4 GiB counts whole", four_gib + 100, 0, "10000", false},
		{"the largest free space holds 2^32 - 1 bytes", 5000, four_gib - 1 - 5000, "4294967295", true},
		{"a free space past 2^32 - 1 stops there", 5000, four_gib - 1 - 5000, "5000000000", true},
		{"2^32 bytes do not fit into it", 5000, four_gib - 5000, "5000000000", false},
		{"a free space of 0 takes any set", four_gib + 100, 0, "0", true},
	};
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		forget_devices();
		options.packages.clear();
		std::string system = folder + "/system-arm64.zvp";
		write_sparse_package(system, "system", one.system_size);
		options.packages.push_back(string(system.c_str()));
		std::string data = folder + "/data.zvd";
		unlink(data.c_str());
		if (one.data_size) {
			write_sparse_package(data, "data", one.data_size);
			options.packages.push_back(string(data.c_str()));
		}
		// The forgotten device starts over, so its echo starts at 0 again together with the new
		// record's counter.
		server_counter = 0;
		std::vector<std::string> lines = request(discovery("arm64", one.free_space));
		EXPECT_EQ(lines, one.offered ? std::vector<std::string>{} : std::vector<std::string>{refused});
		EXPECT_EQ(captured.size(), one.offered ? 1u : 0u);
		ASSERT_NE(record(), nullptr);
		// Holds for the refused rows too: the files are chosen first and their sizes added up
		// afterwards.
		EXPECT_EQ(record()->files.size(), one.data_size ? 2u : 1u);
	}
}

// Field 8 is read as atoi reads it, into a u32 that keeps every value atoi
// can give, without its limit at 2^31 - 1.
TEST_F(install_test, the_free_space_is_read_as_atoi_reads_it_and_kept_to_2_pow_32_minus_1)
{
	// Positive values stop at 2^32 - 1 and negative ones at -2^31. A negative value is kept as its
	// 32-bit pattern: -1 becomes 4294967295 and -2147483648 becomes 2147483648. Reading ends at
	// the first character that is no digit, so "0x10" gives 0.
	struct {
		const char* text;
		uint32_t free_space;
	} cases[] = {
		{"2147483647", 2147483647u},
		{"2147483648", 2147483648u},
		{"3000000000", 3000000000u},
		{"4294967295", 4294967295u},
		{"4294967296", 4294967295u},
		{"99999999999999999999999", 4294967295u},
		{"-1", 4294967295u},
		{"-2147483648", 2147483648u},
		{"-2147483649", 2147483648u},
		{"-99999999999999999999999", 2147483648u},
		{" \t+12 bytes", 12},
		{"0x10", 0},
		{"plenty", 0},
	};
	for (auto& one : cases) {
		SCOPED_TRACE(one.text);
		forget_devices();
		// No package is given, so the discovery is refused, but the field is in the record by
		// then.
		request(discovery("arm64", one.text));
		ASSERT_NE(record(), nullptr);
		EXPECT_EQ(record()->free_space, one.free_space);
	}
}

// The transfer of a file goes on past its first 2 GiB.
TEST_F(install_test, a_file_is_sent_on_past_2_gib)
{
	const uint64_t size = (uint64_t(2) << 30) + 4096;
	const int64_t two_gib = int64_t(1) << 31;
	std::string path = folder + "/system-arm64.zvp";
	write_sparse_package(path, "system", size);
	options.packages.push_back(string(path.c_str()));
	// Covers the last 1024 bytes before the 2 GiB mark and the first 1024 after it.
	bytes around(2048);
	// index * 7 alone repeats after 256 bytes and would make both halves equal. The quotient sets
	// them apart: byte 0 is 1 and byte 1024 is 5, so a piece read from the wrong half is noticed.
	for (size_t index = 0; index < around.size(); ++index)
		around[index] = uint8_t(index * 7 + index / 251 + 1);
	// This mode keeps the content and the length of the file; "wb" would empty it.
	FILE* file = fopen(path.c_str(), "r+b");
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(fseeko(file, two_gib - 1024, SEEK_SET), 0);
	ASSERT_EQ(fwrite(around.data(), 1, around.size(), file), around.size());
	ASSERT_EQ(fclose(file), 0);

	ASSERT_TRUE(start_transfer());
	request("RETR\n");
	EXPECT_EQ(only_reply().payload, text_payload("FILE\nsystem-arm64.zvp\n2147487744\n"));
	// As if all but the last piece before 2 GiB had been sent.
	record()->file_offset = two_gib - 1024;
	request("RETR\n");
	EXPECT_EQ(only_reply().payload, bytes(around.begin(), around.begin() + 1024));
	request("RETR\n");
	EXPECT_EQ(only_reply().payload, bytes(around.begin() + 1024, around.end()));
	// Two pieces on from 2^31 - 1024, a value that a signed 32-bit offset could not hold.
	EXPECT_EQ(record()->file_offset, two_gib + 1024);
}

TEST_F(install_test, the_discovery_text_spans_1024_bytes_and_needs_eight_fields)
{
	add_package("system-arm64.zvp", package_bytes("system", "arm64", 5000));
	const std::string seven = "DSCV\nQuorvix QX-200\nQX200-ABC\nkorvex\narm64\nnand\n1\nemulated";
	// The package has 5000 bytes, so a row is offered when its free space reads as 0 or as at
	// least 5000.
	struct {
		const char* name;
		std::string text;
		bool offered;
		uint32_t free_space;
	} cases[] = {
		{"eight fields", seven + "\n2000000\n", true, 2000000},
		{"eight fields without a final line end", seven + "\n2000000", true, 2000000},
		{"seven fields and a line end: zero bytes make the eighth", seven + "\n", true, 0},
		{"a free space that is no number disables the test", seven + "\nplenty\n", true, 0},
		{"a leading blank and a sign are read as atoi does", seven + "\n +4000\n", false, 4000},
		{"too little space", seven + "\n4999\n", false, 4999},
	};
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		// Gives each row a new record, which is answered whatever echo the row before has left
		// behind.
		forget_devices();
		captured.clear();
		request(one.text);
		EXPECT_EQ(captured.size(), one.offered ? 1u : 0u);
		ASSERT_NE(record(), nullptr);
		EXPECT_EQ(record()->free_space, one.free_space);
		// Counted from 0 and without the type line, so 3 is the fourth field.
		EXPECT_TRUE(record()->device_fields[3] == "arm64");
	}
}

// The offer and the announcement are written with this limit; no text that a
// device or a file name can make today reaches it.
TEST_F(install_test, a_text_of_1024_bytes_or_more_is_cut_to_fit_the_payload)
{
	// The payload holds 1024 bytes with the ending zero, which leaves 1023 for characters. A text
	// of 1022 takes 1023 bytes and one of 1023 fills the payload; from 1024 on the text is cut to
	// its first 1023 characters.
	struct {
		size_t length;
		uint16_t payload_length;
	} cases[] = {{1022, 1023}, {1023, 1024}, {1024, 1024}, {1025, 1024}, {5000, 1024}};
	for (auto& one : cases) {
		SCOPED_TRACE(one.length);
		std::string text;
		for (size_t index = 0; index < one.length; ++index)
			text.push_back(char('a' + index % 26));
		install_frame frame;
		memset(&frame, 0, sizeof frame);
		EXPECT_EQ(format_payload_text(frame, "%s", text.c_str()), one.payload_length);
		EXPECT_EQ(frame.header.payload_length, one.payload_length);
		captured.clear();
		send_install_frame(install_socket, frame);
		ASSERT_EQ(captured.size(), 1u);
		// The zero byte must still be there after the cut: text_payload adds it to the shortened
		// text.
		EXPECT_EQ(parse_reply(captured[0]).payload, text_payload(text.substr(0, one.payload_length - 1)));
	}
}

TEST_F(install_test, too_few_fields_are_reported_only_with_verbose)
{
	const std::string seven = "DSCV\nQuorvix QX-200\nQX200-ABC\nkorvex\narm64\nnand\n1\nemulated";
	add_package("system-arm64.zvp", package_bytes("system", "arm64"));
	options.verbose = true;
	// An earlier, longer datagram left more lines in the receive buffer.
	memset(receive_buffer, '\n', sizeof receive_buffer);
	EXPECT_EQ(request(seven), std::vector<std::string>{"Not enough device parameters " + device});
	EXPECT_TRUE(captured.empty());
	EXPECT_EQ(record()->counter, 1);
	// Not a repeat: the device echoes a counter the server has not sent.
	options.verbose = false;
	// The first request was not answered, so an ordinary next one would echo 0 against the
	// record's 1 and get the kept frame instead of being read.
	EXPECT_TRUE(request(seven, 500).empty());
	EXPECT_TRUE(captured.empty());
	EXPECT_EQ(record()->counter, 2);
}

TEST_F(install_test, the_offer_says_what_happens_to_the_configuration)
{
	add_package("system-arm64.zvp", package_bytes("system", "arm64"));
	std::string script = write_file("setup.txt", bytes{'x'});
	// clang-format off
	struct {
		// The third line of the offer is "keep" only when no option replaces the configuration,
		// and the fourth carries the branding wish. An unset choice leaves its line empty rather
		// than out, so the lines keep their places.
		const char* name;
		void (*set)(install_options&, const std::string& script);
		std::string payload;
	} cases[] = {
		{"defaults", [](install_options&, const std::string&) {}, "OFFR\nQX200-ABC\nkeep\n\n"},
		{"-b", [](install_options& o, const std::string&) { o.remove_branding = true; },
		 "OFFR\nQX200-ABC\nkeep\nremoveBranding\n"},
		{"-r", [](install_options& o, const std::string&) { o.reset_config = true; }, "OFFR\nQX200-ABC\n\n\n"},
		{"-e", [](install_options& o, const std::string&) { o.empty_config = true; }, "OFFR\nQX200-ABC\n\n\n"},
		{"-s", [](install_options& o, const std::string& s) { o.script_path = s.c_str(); }, "OFFR\nQX200-ABC\n\n\n"},
	};
	// clang-format on
	for (auto& one : cases) {
		SCOPED_TRACE(one.name);
		// The options belong to the fixture and last over the rows, so what the row before has set
		// must be undone. The device's record stays, and each discovery is answered from the
		// options as they are now.
		options.remove_branding = options.reset_config = options.empty_config = false;
		options.script_path = string();
		one.set(options, script);
		request(discovery("arm64", "0"));
		EXPECT_EQ(only_reply().payload, text_payload(one.payload));
	}
}

TEST_F(install_test, complaints_are_throttled_per_group)
{
	add_package("system-arm64.zvp", package_bytes("system", "arm64", 3000));
	const std::string missing = "Can't Fernload " + device + ", please supply the mips system package";
	const std::string space = "Ignoring " + device + ", not enough space (override with -f)";
	// Each discovery is new: the device echoes a counter the server never
	// sent, so the resend test does not catch it.
	auto discover = [&](const std::string& arch, const std::string& free_space) {
		return request(discovery(arch, free_space), 500);
	};
	// Both complaints are printed within the same second, so each has a stamp of its own. After 40
	// seconds both are held back, and the held-back ones do not renew the stamp: one second later,
	// 41 after the first, the complaint is due again.
	EXPECT_EQ(discover("mips", "0"), std::vector<std::string>{missing});
	EXPECT_EQ(discover("arm64", "100"), std::vector<std::string>{space});
	clock_now += 40;
	EXPECT_TRUE(discover("mips", "0").empty());
	EXPECT_TRUE(discover("arm64", "100").empty());
	clock_now += 1;
	EXPECT_EQ(discover("mips", "0"), std::vector<std::string>{missing});
	EXPECT_TRUE(captured.empty());
	// The discovery that was refused for its 100 bytes of free space now gets its offer.
	options.ignore_size = true;
	discover("arm64", "100");
	EXPECT_EQ(captured.size(), 1u);
}

TEST_F(install_test, packages_are_chosen_by_architecture_and_kind)
{
	// Packages named "korvex-os" and "system" both count as the system package. The first one that
	// fits the architecture is taken and system-b.zvp is left out.
	std::string first = add_package("system-a.zvp", package_bytes("korvex-os", "arm64", 100));
	add_package("system-b.zvp", package_bytes("system", "arm64", 100));
	add_package("system-mips.zvp", package_bytes("system", "mips", 100));
	add_package("tools-mips.zvp", package_bytes("tools", "mips", 100));
	std::string apps = add_package("apps.zvp", package_bytes("apps", "arm64", 100));
	std::string data = add_package("data.zvd", package_bytes("data", "mips", 100));
	// No "." anywhere: the whole path is the extension.
	std::string bare = add_package("bare", package_bytes("extra", "arm64", 100));
	options.empty_config = true;
	ASSERT_TRUE(start_transfer());

	std::vector<received_file> files = receive_files();
	std::vector<std::string> names;
	for (const received_file& file : files)
		names.push_back(file.name);
	EXPECT_EQ(names,
		  (std::vector<std::string>{"system-a.zvp", "apps.zvp", "data.zvd", "autorun.scr", "autorun.scr"}));
	ASSERT_EQ(files.size(), 5u);
	// Two files arrive as autorun.scr, so the name cannot tell them apart; the content shows that
	// the package without an extension comes before the empty configuration.
	EXPECT_EQ(files[3].data, read_file(bare));
	// The empty configuration: announced with size 0, ended at once.
	EXPECT_EQ(files[4].announced, 0);
	EXPECT_TRUE(files[4].pieces.empty());
}

TEST_F(install_test, retrieve_without_discovery_or_start)
{
	// The record made here has no files, so the transfer is over with the first RETR.
	EXPECT_EQ(request("RETR\n"), std::vector<std::string>{"Packages sent to device " + device});
	EXPECT_EQ(only_reply().payload_length, 0);

	// After a discovery without STRT the offset is still 0: the first piece
	// comes without an announcement.
	std::string system = add_package("system-arm64.zvp", package_bytes("system", "arm64", 1500));
	request(discovery("arm64", "0"));
	request("RETR\n");
	bytes content = read_file(system);
	EXPECT_EQ(only_reply().payload, bytes(content.begin(), content.begin() + 1024));
}

TEST_F(install_test, a_file_that_can_no_longer_be_read_ends_with_what_was_read)
{
	std::string system = add_package("system-arm64.zvp", package_bytes("system", "arm64", 3000));
	std::string apps = add_package("apps.zvp", package_bytes("apps", "arm64", 3000));
	std::string data = add_package("data.zvd", package_bytes("data", "arm64", 500));
	bytes system_content = read_file(system);
	ASSERT_TRUE(start_transfer());

	// Cut short after the first piece: the second holds only what is left.
	request("RETR\n");
	request("RETR\n");
	truncate(system.c_str(), 1500);
	std::vector<std::string> lines = request("RETR\n");
	EXPECT_TRUE(lines.empty());
	// 1500 - 1024 leaves 476 bytes. The device was promised 3000 and learns of the earlier end
	// only from the empty frame that follows.
	EXPECT_EQ(only_reply().payload, bytes(system_content.begin() + 1024, system_content.begin() + 1500));
	request("RETR\n");
	EXPECT_EQ(only_reply().payload_length, 0);

	// Gone in the middle: the file ends at once.
	request("RETR\n");
	request("RETR\n");
	// An open descriptor would go on reading a deleted file. The error expected next therefore
	// shows that the server opens the path anew for a piece.
	unlink(apps.c_str());
	const std::string report = "Could not read " + apps + " for device " + device + ": No such file or directory";
	EXPECT_EQ(request("RETR\n"), std::vector<std::string>{report});
	EXPECT_EQ(only_reply().payload_length, 0);

	// Gone before its announcement: announced empty, then ended.
	unlink(data.c_str());
	const std::string data_report =
		"Could not read " + data + " for device " + device + ": No such file or directory";
	EXPECT_EQ(request("RETR\n"), std::vector<std::string>{data_report});
	EXPECT_EQ(only_reply().payload, text_payload("FILE\ndata.zvd\n0\n"));
	// Reported a second time although the clock stands still: read failures are not held back as
	// the discovery complaints are.
	EXPECT_EQ(request("RETR\n"), std::vector<std::string>{data_report});
	EXPECT_EQ(only_reply().payload_length, 0);
	EXPECT_EQ(request("RETR\n"), std::vector<std::string>{"Packages sent to device " + device});
}

TEST_F(install_test, a_piece_that_cannot_be_read_is_reported_and_ends_the_file)
{
	add_package("system-arm64.zvp", package_bytes("system", "arm64", 300));
	std::string data = add_package("data.zvd", package_bytes("data", "arm64", 300));
	ASSERT_TRUE(start_transfer());
	// The system package: announcement, its one piece, the empty frame.
	for (int frame = 0; frame < 3; ++frame)
		request("RETR\n");

	// Replaced by something that opens but gives no bytes to read.
	unlink(data.c_str());
	// A directory can be opened for reading, but reading from it fails. This reaches the error of
	// the read itself, where the test above reaches that of the open.
	ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
	EXPECT_TRUE(request("RETR\n").empty());
	// Only the 14 characters up to the size are compared, since the size of a directory depends on
	// the file system.
	EXPECT_EQ(text_of(only_reply().payload).substr(0, 14), "FILE\ndata.zvd\n");
	EXPECT_EQ(request("RETR\n"),
		  std::vector<std::string>{"Could not read " + data + " for device " + device + ": Is a directory"});
	EXPECT_EQ(only_reply().payload_length, 0);
	EXPECT_EQ(request("RETR\n"), std::vector<std::string>{"Packages sent to device " + device});
	// TearDown removes entries with unlink, which does not take a directory; left here, it would
	// keep the test's folder from being removed.
	rmdir(data.c_str());
}

TEST_F(install_test, a_package_that_no_longer_reads_is_not_chosen)
{
	std::string system = add_package("system-arm64.zvp", package_bytes("system", "arm64", 300));
	add_package("apps.zvp", package_bytes("apps", "arm64", 300));
	// The path stays in the options, but the content is no package any more, as when a file
	// changes after the server has started.
	write_file("apps.zvp", bytes(300, 'x'));
	// A missing script counts nothing in the size sum.
	options.script_path = (folder + "/gone.txt").c_str();
	// The free space is exactly the size of the system package, so a single byte counted for the
	// unreadable package or the missing script would refuse the device.
	ASSERT_TRUE(start_transfer("arm64", std::to_string(read_file(system).size())));
	std::vector<received_file> files = receive_files();
	ASSERT_EQ(files.size(), 2u);
	EXPECT_EQ(files[0].name, "system-arm64.zvp");
	// The missing script is still announced, with size 0, and so arrives as an empty file.
	EXPECT_EQ(files[1].name, "autorun.scr");
	EXPECT_EQ(files[1].announced, 0);

	forget_devices();
	write_file("system-arm64.zvp", bytes(300, 'x'));
	EXPECT_EQ(request(discovery("arm64", "0")),
		  std::vector<std::string>{"Can't Fernload " + device + ", please supply the arm64 system package"});
}

TEST_F(install_test, the_socket_handler_reads_one_datagram)
{
	int pair[2];
	// Datagram sockets keep the bounds of a message, so one receive gets the one packet, as on the
	// raw socket this end stands in for. It is sent before the handler runs, so the receive finds
	// it waiting.
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
	bytes packet = install_packet(device_mac, 1, 0, text_payload("YACK\n"));
	ASSERT_EQ(send(pair[0], packet.data(), packet.size(), 0), ssize_t(packet.size()));
	state.sockets.raw_install = pair[1];
	EXPECT_EQ(printed_by([&] { handle_install(state); }), std::vector<std::string>{"Formatting device " + device});
	// The answer does not go back through the pair; it is caught by the replaced sender as in the
	// other tests.
	EXPECT_EQ(captured.size(), 1u);
	close(pair[0]);
	close(pair[1]);

	// A receive failure is dropped without a word.
	state.sockets.raw_install = -1;
	EXPECT_TRUE(printed_by([&] { handle_install(state); }).empty());
}
