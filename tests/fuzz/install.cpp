// Hands every input to the install-protocol handler as one datagram that the
// raw install socket received (a whole IPv4 packet) into the receive buffer
// that every datagram shares, with the device records kept from input to
// input. Every frame sent is checked against what holds for any datagram:
// one broadcast to port 5000 of 20 + payload_length bytes with at most 1024
// payload bytes and the all-zero sender; a PING gets the 26-byte PONG; a
// frame for another port or from the all-zero sender gets nothing. A frame
// from a known device whose echo is its record's counter minus 1, modulo
// 65536, gets the device's last frame again, byte for byte, and leaves the
// counter as it is; any other frame moves the counter on by one (a discovery
// with all its fields sets it to 1 and keeps its free space, read as atoi
// reads it up to 2^32 - 1), and its answer, if any, is a new frame
// to that device that carries the new counter and echoes the frame's counter
// minus 1. A FILE announcement names a file that is sent, with its size.
// Some new records are put at the counter wrap, just before or just after
// it, where 65,000 NACKs would bring them, so that the resend rule is
// checked across it.
//
// Two servers share the input stream, each with its options and its records:
// a device whose MAC address ends in an even byte talks to the one that sends
// a configuration script and asks for the branding to go, a device with an
// odd last byte to the one that sends the empty configuration and tests the
// free space; the datagrams that carry no device go to the first.

#include <arpa/inet.h>
#include <sys/stat.h>

#include "handler_world.hpp"

// The type and eight fields of a discovery are nine parts.
static const uint32_t discovery_parts = 9;

// Every datagram is received into it; what a longer one left past the end
// of a shorter one stays there, as with the server's recv.

// The last frame sent to each device, to check a resend against.
struct last_frame {
	bool used;
	uint8_t mac[6];
	uint32_t length;
	unsigned char bytes[sizeof(install_frame)];
};
static const uint32_t last_frame_slots = 2 * remembered_devices;

struct install_server {
	install_options* options;
	server_state* state;
	last_frame* last_frames;
};
static install_server servers[2];

struct sent_file {
	const char* name;
	int64_t size;
};
static sent_file sent_files[16];
static uint32_t sent_file_count;

static void check(bool holds, const char* what)
{
	if (!holds)
		fuzz_failure("install", what);
}

static last_frame& last_frame_of(install_server& server, const uint8_t* mac)
{
	uint32_t slot = 0;
	for (int index = 0; index < 6; ++index)
		slot = slot * 131 + mac[index];
	for (;; slot = slot + 1) {
		last_frame& entry = server.last_frames[slot % last_frame_slots];
		if (!entry.used || memcmp(entry.mac, mac, 6) == 0) {
			entry.used = true;
			memcpy(entry.mac, mac, 6);
			return entry;
		}
	}
}

static void add_sent_file(const char* name, const string& path)
{
	struct stat status;
	check(stat(path.c_str(), &status) == 0, "a file of the set-up is missing");
	sent_files[sent_file_count++] = {name, int64_t(status.st_size)};
}

static void set_up()
{
	divert_output();
	make_fuzz_folder("install");
	string script = write_fuzz_file("setup.rsc", "/system identity set name=qx\n", 29);
	string system = write_package("system-arm64.zvp", "system", "arm64", 5000);
	string tools = write_package("tools.zvp", "tools", "arm64", 2048);
	string docs = write_package("docs.zvd", "docs", "mips", 1500);
	string other = write_package("system-ppc.zvp", "system", "powerpc", 3000);
	string korvex = write_package("korvex-mips.zvp", "korvex-mips", "mips", 1100);
	// No "." anywhere: read as a package, sent as the script.
	string bare = write_package("bare", "bare", "arm64", 700);
	const string* packages[] = {&other, &system, &docs, &tools, &korvex, &bare};
	for (install_server& server : servers) {
		server.options = new install_options;
		server.options->multi_install = true;
		for (const string* path : packages)
			server.options->packages.push_back(*path);
		server.state = make_server_state(*server.options);
		server.last_frames = static_cast<last_frame*>(calloc(last_frame_slots, sizeof(last_frame)));
	}
	servers[0].options->verbose = true;
	servers[0].options->remove_branding = true;
	servers[0].options->ignore_size = true;
	servers[0].options->script_path = script;
	servers[1].options->empty_config = true;
	add_sent_file("system-arm64.zvp", system);
	add_sent_file("tools.zvp", tools);
	add_sent_file("docs.zvd", docs);
	add_sent_file("system-ppc.zvp", other);
	add_sent_file("korvex-mips.zvp", korvex);
	add_sent_file("autorun.scr", bare);
	add_sent_file("autorun.scr", script);
	sent_files[sent_file_count++] = {"autorun.scr", 0}; // the empty configuration
}

static bool all_zero(const unsigned char* bytes, size_t count)
{
	for (size_t index = 0; index < count; ++index)
		if (bytes[index])
			return false;
	return true;
}

static uint16_t u16_at(const unsigned char* bytes, uint32_t offset)
{
	return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

static void check_broadcast(const captured_datagram& frame)
{
	check(frame.socket == install_socket, "a frame from another socket");
	check(frame.address == INADDR_BROADCAST && frame.port == install_port, "a frame not broadcast to port 5000");
	check(frame.data.size() >= 20, "a frame shorter than its header");
	uint16_t payload_length = u16_at(frame.data.data(), 14);
	check(payload_length <= frame_payload_limit, "a payload longer than 1024 bytes");
	check(frame.data.size() == 20u + payload_length, "a frame that is not 20 + payload_length bytes");
	check(all_zero(frame.data.data(), 6), "a frame whose sender is not all zero");
}

static void check_announcement(const unsigned char* payload, uint32_t length)
{
	check(payload[length - 1] == 0, "an announcement without its NUL");
	const char* text = reinterpret_cast<const char*>(payload) + 5;
	const char* name_end = strchr(text, '\n');
	check(name_end, "an announcement without a size");
	for (uint32_t index = 0; index < sent_file_count; ++index) {
		char expected[64];
		snprintf(expected, sizeof expected, "%s\n%lld\n", sent_files[index].name,
			 static_cast<long long>(sent_files[index].size));
		if (strcmp(text, expected) == 0)
			return;
	}
	check(false, "an announcement of a file that is not sent, or of another size");
}

static void check_new_frame(const captured_datagram& frame, const unsigned char* sender, uint16_t counter)
{
	check(memcmp(frame.data.data() + 6, sender, 6) == 0, "a new frame to another device");
	check(u16_at(frame.data.data(), 12) == 0, "reserved field set");
	check(u16_at(frame.data.data(), 18) == uint16_t(counter - 1),
	      "a new frame that does not echo the counter minus 1");
	uint32_t payload_length = frame.data.size() - 20;
	const unsigned char* payload = frame.data.data() + 20;
	if (payload_length >= 5 && memcmp(payload, "FILE\n", 5) == 0)
		check_announcement(payload, payload_length);
	if (payload_length >= 5 && memcmp(payload, "OFFR\n", 5) == 0)
		check(u16_at(frame.data.data(), 16) == 1 && payload[payload_length - 1] == 0,
		      "an offer without counter 1 or NUL");
}

static install_client* record_of(rb_tree& records, const uint8_t* mac)
{
	mac_address key;
	memcpy(key.bytes, mac, 6);
	return find_install_client(records, key);
}

// A discovery with the type and eight fields: its 1024 bytes of text, zero
// past the datagram, hold at least eight line ends.
// The server splits the whole payload window at its line ends (past the
// datagram the window is zero): each line end starts a part, but one that is
// the window's last byte.
static bool full_discovery(const uint8_t* data, size_t size)
{
	if (size < 52 || memcmp(data + 48, "DSCV", 4) != 0)
		return false;
	size_t window_end = 48 + frame_payload_limit;
	size_t end = size < window_end ? size : window_end;
	uint32_t parts = 1;
	for (size_t index = 48; index < end; ++index)
		parts += data[index] == '\n' && index + 1 < window_end;
	return parts >= discovery_parts;
}

// Field 8 of a full discovery as the server must keep it, worked out on
// its own: after the eighth line end, blanks, a sign and digits as atoi
// reads them, the value held between -2^31 and 2^32 - 1, stored as u32.
// The same on the 32-bit and the x86-64 build, whose atoi differ.
static uint32_t expected_free_space(const uint8_t* data, size_t size)
{
	unsigned char window[frame_payload_limit] = {};
	memcpy(window, data + 48, size - 48 < sizeof window ? size - 48 : sizeof window);
	size_t index = 0;
	for (uint32_t line_ends = 0; line_ends < discovery_parts - 1; ++index)
		line_ends += window[index] == '\n';
	auto at = [&](size_t position) { return position < sizeof window ? window[position] : 0; };
	while (at(index) == ' ' || at(index) == '\t' || at(index) == '\v' || at(index) == '\f' || at(index) == '\r')
		++index;
	bool negative = at(index) == '-';
	if (at(index) == '-' || at(index) == '+')
		++index;
	uint64_t magnitude = 0;
	for (; at(index) >= '0' && at(index) <= '9'; ++index)
		if (magnitude <= UINT32_MAX)
			magnitude = magnitude * 10 + (at(index) - '0');
	if (negative)
		return magnitude >= 0x80000000u ? 0x80000000u : uint32_t(0 - uint32_t(magnitude));
	return magnitude > UINT32_MAX ? UINT32_MAX : uint32_t(magnitude);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static bool ready = (set_up(), true);
	(void)ready;
	if (size > raw_receive_size)
		return 0;
	install_server& server = servers[size >= 34 ? data[33] & 1 : 0];
	rb_tree& records = server.state->install_clients_by_mac;
	unsigned char* receive_buffer = server.state->receive_buffer;
	memcpy(receive_buffer, data, size);
	uint32_t records_before = records.count;
	bool ping = size >= 52 && memcmp(data + 48, "PING", 4) == 0;
	bool for_install = size >= 48 && (data[22] << 8 | data[23]) == install_port;
	bool from_device = size >= 48 && !all_zero(data + 28, 6);
	install_client* known = from_device ? record_of(records, data + 28) : nullptr;
	uint16_t counter_before = known ? known->counter : 0;
	start_input();
	answer_install_frame(*server.state, raw_datagram_received(*server.state, uint32_t(size)));
	check(captured.size() <= 1, "more than one frame for one datagram");
	check_console("install");
	check(all_zero(receive_buffer + size, raw_receive_size - size), "an earlier datagram shows past this one");

	if (ping) {
		static const unsigned char pong[26] = {0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   0,    0,
						       0, 6, 0, 0, 0, 0, 0, 'P', 'O', 'N', 'G', '\n', 0};
		check(captured.size() == 1 && captured[0].data.size() == 26 &&
			      memcmp(captured[0].data.data(), pong, 26) == 0,
		      "a PING without its PONG");
		check_broadcast(captured[0]);
		check(records.count == records_before, "a PING made a record");
	} else if (!for_install || !from_device) {
		check(captured.size() == 0, "an answer to a frame for another port, from nobody or too short");
		check(records.count == records_before, "a dropped frame made a record");
	} else {
		install_client* record = record_of(records, data + 28);
		check(record, "a frame from a device left no record");
		last_frame& last = last_frame_of(server, data + 28);
		if (known && u16_at(data, 46) == uint16_t(counter_before - 1)) {
			check(captured.size() == 1 && captured[0].data.size() == (last.length ? last.length : 20) &&
				      memcmp(captured[0].data.data(), last.bytes, captured[0].data.size()) == 0,
			      "a repeat of the last request without the last frame");
			check_broadcast(captured[0]);
			check(record->counter == counter_before, "a repeat moved the counter");
		} else {
			bool full = full_discovery(data, size);
			uint16_t moved_on = full ? 1 : uint16_t(counter_before + 1);
			check(record->counter == moved_on, "a new request that did not move the counter on by one");
			check(!full || record->free_space == expected_free_space(data, size),
			      "a free space that is not the discovery's");
			if (captured.size() == 1) {
				check_broadcast(captured[0]);
				check_new_frame(captured[0], data + 28, u16_at(data, 44));
				check(u16_at(captured[0].data.data(), 16) == record->counter,
				      "a new frame without the record's counter");
				last.length = captured[0].data.size();
				memcpy(last.bytes, captured[0].data.data(), captured[0].data.size());
			}
			if (!known && (data[33] & 2))
				record->counter = data[32] & 1 ? 0 : 65535;
		}
	}
	if (records.count >= remembered_devices) {
		forget_install_clients(*server.state);
		memset(server.last_frames, 0, last_frame_slots * sizeof(last_frame));
	}
	return 0;
}
