#include "install.hpp"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "complaint.hpp"
#include "datagram.hpp"
#include "escaped_text.hpp"
#include "fatal.hpp"
#include "install_messages.hpp"
#include "options.hpp"
#include "package_file.hpp"
#include "package_kinds.hpp"
#include "placement.hpp"
#include "record_trees.hpp"
#include "server.hpp"
#include "standard_streams.hpp"
#include "text.hpp"

// A received frame as the raw socket delivers it: after the IPv4 and the
// UDP header.
static const uint32_t received_frame = raw_udp_payload;
static const uint32_t received_sender_mac = received_frame + offsetof(frame_header, sender_mac);
static const uint32_t received_counter = received_frame + offsetof(frame_header, counter);
static const uint32_t received_counter_echo = received_frame + offsetof(frame_header, counter_echo);
static const uint32_t received_payload = received_frame + sizeof(frame_header);

// Parts of a discovery: its type, the device's texts, then the free space.
static const uint32_t free_space_part = 1 + device_field_count;
static const uint32_t discovery_parts = free_space_part + 1;
static const uint32_t device_architecture = 3;
static const uint32_t device_field_echoed = 1;

static const char script_file_name[] = "autorun.scr";

uint16_t format_payload_text(install_frame& frame, const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	int length = vsnprintf(reinterpret_cast<char*>(frame.payload), frame_payload_limit, format, arguments);
	va_end(arguments);
	if (length < 0)
		length = 0;
	if (uint32_t(length) >= frame_payload_limit)
		length = frame_payload_limit - 1;
	frame.header.payload_length = uint16_t(length + 1);
	return frame.header.payload_length;
}

ssize_t send_install_frame(int socket, const install_frame& frame)
{
	sockaddr_in destination = ipv4_destination(INADDR_BROADCAST, install_port);
	return send_datagram(socket, &frame, sizeof(frame_header) + frame.header.payload_length, destination);
}

// The size that fopen, fseek and ftell give, in their 64-bit forms so that
// files beyond 2 GiB have one; 0 when the file cannot be measured.
static uint64_t measured_size(const string& path)
{
	FILE* file = fopen(path.c_str(), "r");
	if (!file)
		return 0;
	off_t size = fseeko(file, 0, SEEK_END) == 0 ? ftello(file) : -1;
	fclose(file);
	return size > 0 ? uint64_t(size) : 0;
}

// The free space of a discovery, read as atoi reads its text (leading white
// space, an optional sign, the digits up to the first other byte; 0 when
// there are none) and stored as u32 as atoi's int would be, but without
// atoi's limit at 2^31 - 1: a larger value keeps its value up to 2^32 - 1
// and stops there, and one below -2^31 stops at -2^31. strtoll reads 64
// bits on every build, so the 32-bit product and the x86-64 fuzz build agree.
static uint32_t free_space_from(const string& text)
{
	long long value = strtoll(text.c_str(), nullptr, 10);
	if (value > UINT32_MAX)
		return UINT32_MAX;
	if (value < INT32_MIN)
		return uint32_t(INT32_MIN);
	return uint32_t(value);
}

// Reports a file to send that cannot be opened or read, with the text of
// errno.
static void report_unreadable(const string& path, const mac_address& mac)
{
	int error = errno;
	cout << "Could not read " << path << " for device " << mac << ": " << strerror(error) << endl;
}

// Opens a file to send, read-only, for one frame; a failure is reported
// and gives -1.
static int open_to_send(const string& path, const mac_address& mac)
{
	int file = open(path.c_str(), O_RDONLY);
	if (file < 0)
		report_unreadable(path, mac);
	return file;
}

static install_client* make_install_client(rb_tree& install_clients_by_mac, const mac_address& mac)
{
	install_client* client = static_cast<install_client*>(
		calloc_or_fatal(sizeof(install_client), "make_install_client out of memory"));
	placement_new(client) install_client();
	client->mac = mac;
	install_clients_by_mac.insert_unique(install_client_mac_less, &client->mac_node);
	return client;
}

namespace {

// A device's frame on its way to an answer: what the answers read, and the
// frame they fill.
struct install_exchange {
	const install_options& options;
	install_client& client;
	const datagram_reader& datagram;
	install_frame& frame;
};

// A message type that the server answers: `answer` fills the frame and says
// whether it is sent; `once_sent`, where there is one, reports what the sent
// frame starts or ends.
struct install_message {
	const string& type;
	bool (*answer)(const install_exchange& exchange);
	void (*once_sent)(const install_exchange& exchange);
};

} // namespace

// DSCV, the fields: the device's seven texts and its free space, from the
// whole payload window, zero past the datagram. False when there are too
// few.
static bool read_device_fields(const install_exchange& exchange)
{
	char text[frame_payload_limit];
	exchange.datagram.copy(received_payload, text, sizeof text);
	vector<slice> parts = split(slice{text, sizeof text}, "\n", 1, string::npos);
	install_client& client = exchange.client;
	if (parts.size() < discovery_parts) {
		if (exchange.options.verbose)
			cout << "Not enough device parameters " << client.mac << endl;
		return false;
	}
	for (uint32_t field = 0; field < device_field_count; ++field)
		client.device_fields[field].assign(parts[field + 1].pointer, parts[field + 1].length);
	string free_space(parts[free_space_part].pointer, parts[free_space_part].length);
	client.free_space = free_space_from(free_space);
	return true;
}

// DSCV, the files: the first system package of the device's architecture,
// then its other packages and every zvd, then the configuration script or
// the empty one. False, with the complaint when it is due, when there is no such system
// package.
static bool choose_files(const install_exchange& exchange, uint32_t now)
{
	const install_options& options = exchange.options;
	install_client& client = exchange.client;
	const string& architecture = client.device_fields[device_architecture];
	client.files.clear();
	package_file record;
	// A path that no longer reads as a package is never chosen.
	for (const string& path : options.packages) {
		if (record.load(path) && is_system_package(record) && record.arch == architecture) {
			client.files.push_back(path);
			break;
		}
	}
	if (client.files.empty()) {
		if (complaint_due(client.system_complaint_time, now))
			cout << "Can't Fernload " << client.mac << ", please supply the " << escaped_text{architecture}
			     << " system package" << endl;
		return false;
	}
	for (const string& path : options.packages) {
		if (is_zvd_path(path))
			client.files.push_back(path);
		else if (record.load(path) && !is_system_package(record) && record.arch == architecture)
			client.files.push_back(path);
	}
	if (!options.script_path.empty())
		client.files.push_back(options.script_path);
	if (options.empty_config)
		client.files.push_back(string());
	return true;
}

// DSCV, the space test: whether the chosen files fit the device's free
// space (0 and -f switch the test off); the complaint when it is due if
// they do not.
static bool files_fit(const install_exchange& exchange, uint32_t now)
{
	install_client& client = exchange.client;
	// Each file counts with its own size, summed in 64 bits: a package set
	// never fits where it does not. For a package below 4 GiB that size is
	// the reader's file_size (its load checks the two against each other);
	// past 4 GiB the header's 32-bit length tells only the low bits.
	// The empty path, the empty configuration, opens nothing and adds 0.
	uint64_t total = 0;
	for (const string& path : client.files)
		total += measured_size(path);
	if (client.free_space == 0 || client.free_space >= total || exchange.options.ignore_size)
		return true;
	if (complaint_due(client.space_complaint_time, now))
		cout << "Ignoring " << client.mac << ", not enough space (override with -f)" << endl;
	return false;
}

// DSCV, the offer: the device's second text back, whether it keeps its
// configuration, and whether its branding goes.
static void format_offer(const install_exchange& exchange)
{
	const install_options& options = exchange.options;
	bool keep_config = !options.reset_config && !options.empty_config && options.script_path.empty();
	format_payload_text(exchange.frame, "%s\n%s\n%s\n%s\n", message_offr.c_str(),
			    exchange.client.device_fields[device_field_echoed].c_str(), keep_config ? "keep" : "",
			    options.remove_branding ? "removeBranding" : "");
}

// DSCV: the offer, unless one of the steps above refuses the discovery.
static bool answer_discovery(const install_exchange& exchange)
{
	if (!read_device_fields(exchange))
		return false;
	// An offer always carries counter 1; a refused discovery sets it too.
	exchange.client.counter = 1;
	exchange.frame.header.counter = 1;
	uint32_t now = calendar_seconds();
	if (!choose_files(exchange, now) || !files_fit(exchange, now))
		return false;
	format_offer(exchange);
	return true;
}

// YACK: the device accepts the offer and formats its storage; an empty
// frame.
static bool answer_accept(const install_exchange& exchange)
{
	cout << "Formatting device " << exchange.client.mac << endl;
	return true;
}

// STRT: an empty frame; the next RETR announces the first file.
static bool answer_start(const install_exchange& exchange)
{
	exchange.client.file_offset = -1;
	return true;
}

static void report_start(const install_exchange& exchange)
{
	cout << "Sending packages to device " << exchange.client.mac << endl;
}

// The announcement of the first file: its name and size. A file that can
// no longer be opened is announced with size 0 and then ends at once, so
// the device never gets more than was announced and read.
static void announce_file(install_client& client, install_frame& frame, const string& path)
{
	string name = is_zvp_path(path) || is_zvd_path(path) ? text_after_last(path, '/') : string(script_file_name);
	int64_t size = 0;
	int file = path.empty() ? -1 : open_to_send(path, client.mac);
	if (file >= 0) {
		off64_t end = lseek64(file, 0, SEEK_END);
		size = end < 0 ? 0 : end;
		close(file);
	}
	client.file_offset = 0;
	format_payload_text(frame, "%s\n%s\n%s\n", message_file.c_str(), name.c_str(), to_string(size).c_str());
}

// The next piece of at most 1024 bytes of the first file, opened afresh;
// nothing read (the end, the empty path, a failure) ends the file with an
// empty frame.
static void read_next_piece(install_client& client, install_frame& frame, const string& path)
{
	ssize_t read_length = 0;
	int file = path.empty() ? -1 : open_to_send(path, client.mac);
	if (file >= 0) {
		read_length = lseek64(file, client.file_offset, SEEK_SET) == client.file_offset
				      ? read(file, frame.payload, frame_payload_limit)
				      : -1;
		if (read_length < 0)
			report_unreadable(path, client.mac);
		close(file);
	}
	if (read_length > 0) {
		frame.header.payload_length = uint16_t(read_length);
		client.file_offset += read_length;
	} else {
		client.files.pop_front();
		client.file_offset = -1;
		frame.header.payload_length = 0;
	}
}

// RETR: the next piece of the transfer, or an empty frame once all is sent.
static bool answer_retrieve(const install_exchange& exchange)
{
	install_client& client = exchange.client;
	if (client.files.empty()) {
		if (exchange.options.script_path.empty())
			cout << "Packages sent to device " << client.mac << endl;
		else
			cout << "Packages and configuration script sent to device " << client.mac << endl;
	} else if (client.file_offset < 0) {
		announce_file(client, exchange.frame, client.files.front());
	} else {
		read_next_piece(client, exchange.frame, client.files.front());
	}
	return true;
}

// WTRM: TERM, and the device counts as installed.
static bool answer_end(const install_exchange& exchange)
{
	format_payload_text(exchange.frame, "%s\n", message_term.c_str());
	exchange.client.installed = true;
	return true;
}

static void finish_install(const install_exchange& exchange)
{
	cout << "Rebooting device " << exchange.client.mac << endl;
	cout << "Successfully finished installing device " << exchange.client.mac << endl;
	if (!exchange.options.multi_install)
		exit(0);
}

// Every answer is kept whole for the resend test, then sent; a failed send
// is made good by the device's repeat.
static void keep_and_send(install_client& client, int socket, const install_frame& frame)
{
	client.kept_frame = frame;
	send_install_frame(socket, frame);
}

// A PING is answered at once, whoever sent it and to whatever port: its PONG,
// all zero but for the text, is sent and not kept, as no record is looked
// at or made.
static void answer_ping(int socket)
{
	install_frame pong;
	memset(&pong, 0, sizeof pong);
	format_payload_text(pong, "%s\n", message_pong.c_str());
	send_install_frame(socket, pong);
}

void answer_install_frame(server_state& state, const received_datagram& received)
{
	const install_options& options = state.options;
	int install_socket = state.sockets.install;
	datagram_reader datagram = received.reader();
	if (datagram.length < received_payload)
		return;
	char type_bytes[4];
	datagram.copy(received_payload, type_bytes, sizeof type_bytes);
	string type(type_bytes, sizeof type_bytes);
	if (type == message_ping) {
		answer_ping(install_socket);
		return;
	}
	if (datagram.big_endian_16(raw_udp_destination_port) != install_port)
		return;
	mac_address sender;
	datagram.copy(received_sender_mac, sender.bytes, sizeof sender.bytes);
	// The server's own broadcasts carry its sender address.
	if (mac_address::compare(sender, options.server_mac) == 0)
		return;
	uint16_t counter = datagram.little_endian_16(received_counter);
	uint16_t counter_echo = datagram.little_endian_16(received_counter_echo);

	install_client* client = find_install_client(state.install_clients_by_mac, sender);
	if (!client) {
		client = make_install_client(state.install_clients_by_mac, sender);
	} else if (uint16_t(client->counter - 1) == counter_echo) {
		// A repeat of the last request: its answer again, unchanged. The
		// counter wraps, so counter 0 is repeated with echo 65535.
		send_install_frame(install_socket, client->kept_frame);
		return;
	}

	// The reply's header; the counter moves on whatever the type.
	install_frame frame;
	memset(&frame, 0, sizeof frame);
	frame.header.sender_mac = options.server_mac;
	frame.header.target_mac = sender;
	frame.header.counter_echo = uint16_t(counter - 1);
	client->counter = uint16_t(client->counter + 1);
	frame.header.counter = client->counter;

	// The types that get an answer, in the order of an install; any other
	// type, NACK among them, gets nothing, but the counter has moved on.
	install_exchange exchange = {options, *client, datagram, frame};
	// clang-format off
	const install_message messages[] = {
		{message_dscv, answer_discovery, nullptr},
		{message_yack, answer_accept,    nullptr},
		{message_strt, answer_start,     report_start},
		{message_retr, answer_retrieve,  nullptr},
		{message_wtrm, answer_end,       finish_install},
	};
	// clang-format on
	for (const install_message& message : messages) {
		if (!(type == message.type))
			continue;
		if (message.answer(exchange)) {
			keep_and_send(*client, install_socket, frame);
			if (message.once_sent)
				message.once_sent(exchange);
		}
		break;
	}
}

void handle_install(server_state& state)
{
	ssize_t received = recv(state.sockets.raw_install, state.receive_buffer, sizeof state.receive_buffer, 0);
	if (received < 0)
		return;
	answer_install_frame(state, raw_datagram_received(state, uint32_t(received)));
}
