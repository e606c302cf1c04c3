/*
 * Drives the opening of the sockets and the passes of the serving loop without touching the
 * network. For the opening, fake socket calls write their arguments as text into log_ and can fail
 * at one chosen text; the tests compare that list, the descriptors and the printed messages. For
 * the passes, fake handlers note their names in passes and take a datagram from local socket
 * pairs. Both logs are globals shared by the fakes, so a test that reads them resets them first.
 * Failures that end the process run in the child of a death test.
 */
#include "server.hpp"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// --- opening the sockets ---------------------------------------------------

// What the sockets were asked for, one text per call, and which call fails.
struct socket_log {
	std::vector<std::string> calls;
	int next_socket = 100;
	std::string failing; // the call text that fails, with errno failing_errno
	int failing_errno = 0;
};
socket_log log_;

bool fails(const std::string& call)
{
	// The call is logged before the failure is decided, so a failing call still appears in the
	// list. That lets the warning test compare against the same every_call as the successful run.
	log_.calls.push_back(call);
	if (call != log_.failing)
		return false;
	errno = log_.failing_errno;
	return true;
}

int fake_open(int domain, int type, int protocol)
{
	// The number is part of the logged text, but the counter moves on only after success. A failed
	// creation therefore shows the number it would have had.
	int socket = log_.next_socket;
	std::string call = "socket " +
			   std::string(type == SOCK_RAW     ? "raw"
				       : type == SOCK_DGRAM ? "dgram"
							    : "?") +
			   (domain == AF_INET ? "" : " not-inet") +
			   (protocol == IPPROTO_UDP ? " udp"
			    : protocol == 0         ? ""
						    : " ?") +
			   " -> " + std::to_string(socket);
	if (fails(call))
		return -1;
	++log_.next_socket;
	return socket;
}

int fake_set_option(int socket, int level, int name, const void* value, socklen_t length)
{
	std::string call = std::to_string(socket) + (level == SOL_SOCKET ? " " : " ?level ");
	if (name == SO_BINDTODEVICE) {
		const char* device = static_cast<const char*>(value);
		// The name is measured within the given length, so a missing terminator can't lead the
		// read past the buffer. The text then shows the name and the full length passed, as in
		// "device eth0/32", and adds "with junk" if a nonzero byte follows the name.
		size_t text = strnlen(device, length);
		bool zero_after = true;
		for (size_t i = text; i < length; ++i)
			zero_after = zero_after && device[i] == 0;
		call += "device " + std::string(device, text) + "/" + std::to_string(length) +
			(zero_after ? "" : " with junk");
	} else {
		call += name == SO_BROADCAST ? "broadcast" : name == SO_REUSEADDR ? "reuse" : "?option";
		// Both flags have to arrive as an int holding 1; the length is tested first, so the value
		// is not read as an int when its size differs.
		call += length == sizeof(int) && *static_cast<const int*>(value) == 1 ? "" : " not int 1";
	}
	return fails(call) ? -1 : 0;
}

int fake_bind(int socket, const sockaddr* address, socklen_t length)
{
	const sockaddr_in* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
	char text[64];
	snprintf(text, sizeof text, "%d bind %08x:%u%s", socket, ntohl(ipv4->sin_addr.s_addr), ntohs(ipv4->sin_port),
		 ipv4->sin_family == AF_INET && length == sizeof(sockaddr_in) ? "" : " not inet");
	return fails(text) ? -1 : 0;
}

const socket_calls fake_calls = {fake_open, fake_set_option, fake_bind};

install_options options_for(const char* interface, bool verbose)
{
	install_options options;
	options.interface = interface;
	options.server_ip.parse("192.168.88.1");
	options.verbose = verbose;
	return options;
}

// Runs the opening with the output of cout caught in a file.
std::string opened_output(const install_options& options, server_sockets& sockets)
{
	FILE* caught = tmpfile();
	// The swap is made on descriptor 1 itself, with a duplicate kept to restore it. Output still
	// sitting in a buffer when the duplicate is put back would miss the file.
	int saved = dup(1);
	dup2(fileno(caught), 1);
	sockets = open_server_sockets(options, fake_calls);
	dup2(saved, 1);
	close(saved);
	std::string output;
	// Writes through descriptor 1 moved the file offset they share with this stream, so reading
	// has to go back to the start.
	rewind(caught);
	// An int keeps EOF distinct from a byte of value 255.
	for (int c; (c = fgetc(caught)) != EOF;)
		output += char(c);
	fclose(caught);
	return output;
}

// clang-format off
const std::vector<std::string> every_call = {
	"socket raw udp -> 100", "100 device eth0/32",
	"socket dgram -> 101", "101 broadcast", "101 device eth0/32", "101 reuse", "101 bind c0a85801:67",
	"socket dgram -> 102", "102 reuse", "102 bind c0a85801:69",
	"socket raw udp -> 103", "103 device eth0/32",
	"socket dgram -> 104", "104 broadcast", "104 device eth0/32", "104 reuse", "104 bind c0a85801:5000",
};
// clang-format on

TEST(open_server_sockets, five_sockets_in_order_with_their_options)
{
	log_ = socket_log();
	server_sockets sockets;
	EXPECT_EQ(opened_output(options_for("eth0", true), sockets), "");
	EXPECT_EQ(log_.calls, every_call);
	EXPECT_EQ(sockets.raw_bootp, 100);
	EXPECT_EQ(sockets.bootp, 101);
	EXPECT_EQ(sockets.tftp, 102);
	EXPECT_EQ(sockets.raw_install, 103);
	EXPECT_EQ(sockets.install, 104);
}

TEST(open_server_sockets, the_device_name_is_cut_to_15_characters)
{
	log_ = socket_log();
	server_sockets sockets;
	opened_output(options_for("abcdefghijklmnopq", false), sockets);
	// The name given has 17 letters; the second call shows the first 15, followed by zero bytes up
	// to the length of 32.
	EXPECT_EQ(log_.calls[1], "100 device abcdefghijklmno/32");
}

// Failures that start-up survives, each with the line printed for it in verbose mode. The ending
// is the system's text for ENODEV.
const struct {
	const char* call;
	const char* message;
} warnings[] = {
	{"100 device eth0/32", "Could not bind raw BOOTP socket to interface: No such device"},
	{"101 device eth0/32", "Could not bind BOOTP socket to interface: No such device"},
	{"101 reuse", "Could not enable address reuse for BOOTP socket: No such device"},
	{"102 reuse", "Could not enable address reuse for TFTP socket: No such device"},
	{"103 device eth0/32", "Could not bind raw FERNLOAD socket to interface: No such device"},
	{"104 device eth0/32", "Could not bind FERNLOAD socket to interface: No such device"},
	{"104 reuse", "Could not enable address reuse for FERNLOAD socket: No such device"},
};

TEST(open_server_sockets, option_warnings_only_with_verbose)
{
	for (const auto& warning : warnings) {
		for (bool verbose : {false, true}) {
			SCOPED_TRACE(std::string(warning.call) + (verbose ? " -v" : ""));
			log_ = socket_log();
			log_.failing = warning.call;
			log_.failing_errno = ENODEV;
			server_sockets sockets;
			EXPECT_EQ(opened_output(options_for("eth0", verbose), sockets),
				  verbose ? std::string(warning.message) + "\n" : "");
			EXPECT_EQ(log_.calls, every_call); // start-up goes on
		}
	}
}

// Failures that end the process with exit code 1. Unlike the warnings, they are expected to print
// even though verbose is off.
const struct {
	const char* call;
	const char* message;
} fatal_failures[] = {
	{"socket raw udp -> 100", "Could not create raw BOOTP socket: Operation not permitted"},
	{"socket dgram -> 101", "Could not create BOOTP socket: Operation not permitted"},
	{"101 broadcast", "Could not enable BOOTP broadcast: Operation not permitted"},
	{"101 bind c0a85801:67", "Could not bind BOOTP socket: Operation not permitted"},
	{"socket dgram -> 102", "Could not create TFTP socket: Operation not permitted"},
	{"102 bind c0a85801:69", "Could not bind TFTP socket: Operation not permitted"},
	{"socket raw udp -> 103", "Could not create raw FERNLOAD socket: Operation not permitted"},
	{"socket dgram -> 104", "Could not create FERNLOAD socket: Operation not permitted"},
	{"104 broadcast", "Could not enable FERNLOAD broadcast: Operation not permitted"},
	{"104 bind c0a85801:5000", "Could not bind FERNLOAD socket: Operation not permitted"},
};

TEST(open_server_sockets_death, creation_broadcast_and_bind_failures_are_fatal)
{
	for (const auto& failure : fatal_failures) {
		SCOPED_TRACE(failure.call);
		// Prepared before the death test starts its child, which runs the opening with this
		// failure in place. What the child logs stays in the child, so the exit code and the
		// output are what can be checked.
		log_ = socket_log();
		log_.failing = failure.call;
		log_.failing_errno = EPERM;
		install_options options = options_for("eth0", false);
		// The child writes cout to standard error, where the death test looks.
		EXPECT_EXIT((fflush(stdout), dup2(2, 1), open_server_sockets(options, fake_calls)),
			    testing::ExitedWithCode(1), std::string("(^|\n)") + failure.message + "\n$");
	}
}

// --- the passes of the loop ------------------------------------------------

struct pass_log {
	// Handler names in the order they ran, added up over all passes since the last reset.
	std::vector<std::string> served;
	bool bootp_goes_on = true;
	bool tftp_goes_on = true;
};
pass_log passes;

void take_one(int socket)
{
	char datagram[16];
	// Taking the datagram leaves the socket no longer ready for the next pass. MSG_DONTWAIT makes
	// a handler called for an idle socket fail the test instead of hanging it.
	ASSERT_GT(recv(socket, datagram, sizeof datagram, MSG_DONTWAIT), 0);
}

bool fake_bootp(server_state& state)
{
	passes.served.push_back("bootp");
	take_one(state.sockets.raw_bootp);
	// False ends the pass here, leaving the later sockets for another pass.
	return passes.bootp_goes_on;
}

bool fake_tftp(server_state& state)
{
	passes.served.push_back("tftp");
	take_one(state.sockets.tftp);
	return passes.tftp_goes_on;
}

// Returns nothing because it is the last in the pass: there is no later handler to hold back.
void fake_install(server_state& state)
{
	passes.served.push_back("install");
	take_one(state.sockets.raw_install);
}

const pass_handlers fake_handlers = {fake_bootp, fake_tftp, fake_install};

// Three socket pairs stand for the three receiving sockets; writing to the
// far end makes a socket ready.
struct loop_fixture {
	// In each pair, element 0 goes to the server and element 1 is the far end the test writes to.
	int bootp[2], tftp[2], install[2];
	install_options options;
	server_sockets sockets;

	loop_fixture()
	{
		for (int* pair : {bootp, tftp, install})
			EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
		// The two -1 entries are bootp and install, which the passes tested here do not read from.
		sockets = {bootp[0], -1, tftp[0], install[0], -1};
	}
	~loop_fixture()
	{
		for (int* pair : {bootp, tftp, install}) {
			close(pair[0]);
			close(pair[1]);
		}
	}
	void ready(const char* which)
	{
		for (const char* c = which; *c; ++c) {
			// Any letter other than b or t selects the install pair.
			int far = *c == 'b' ? bootp[1] : *c == 't' ? tftp[1] : install[1];
			ASSERT_EQ(write(far, "x", 1), 1);
		}
	}
};

TEST(serve_one_pass, serves_the_ready_sockets_in_order_until_one_ends_the_pass)
{
	const struct {
		const char* ready; // b: raw BOOTP, t: TFTP, i: raw install
		bool bootp_goes_on;
		bool tftp_goes_on;
		std::vector<std::string> served;
	} cases[] = {
		{"bti", true, true, {"bootp", "tftp", "install"}},
		{"bti", false, true, {"bootp"}},
		{"bti", true, false, {"bootp", "tftp"}},
		{"bi", true, true, {"bootp", "install"}},
		{"bi", false, true, {"bootp"}},
		{"ti", true, true, {"tftp", "install"}},
		{"ti", true, false, {"tftp"}},
		{"b", true, true, {"bootp"}},
		{"t", true, true, {"tftp"}},
		{"i", true, true, {"install"}},
	};
	for (const auto& row : cases) {
		SCOPED_TRACE(std::string(row.ready) + (row.bootp_goes_on ? "" : " bootp ends") +
			     (row.tftp_goes_on ? "" : " tftp ends"));
		// A new fixture for each row drops datagrams that were left unread. In the second row
		// bootp ends the pass, so the tftp and install datagrams are still waiting when the row is
		// done.
		loop_fixture loop;
		server_state state(loop.options, loop.sockets);
		loop.ready(row.ready);
		passes = pass_log();
		passes.bootp_goes_on = row.bootp_goes_on;
		passes.tftp_goes_on = row.tftp_goes_on;
		serve_one_pass(state, fake_handlers);
		EXPECT_EQ(passes.served, row.served);
	}
}

TEST(serve_one_pass, what_a_pass_left_is_served_by_the_next)
{
	loop_fixture loop;
	server_state state(loop.options, loop.sockets);
	loop.ready("bti");
	passes = pass_log();
	// The flag stays false for both passes. The second one still reaches tftp and install because
	// the first emptied the bootp socket, so the handler that would end the pass is not called
	// again.
	passes.bootp_goes_on = false;
	serve_one_pass(state, fake_handlers);
	EXPECT_EQ(passes.served, std::vector<std::string>({"bootp"}));
	serve_one_pass(state, fake_handlers);
	// The list covers both passes: bootp from the first, tftp and install from the second.
	EXPECT_EQ(passes.served, std::vector<std::string>({"bootp", "tftp", "install"}));
}

TEST(server_state, starts_with_empty_trees_and_a_zero_buffer)
{
	loop_fixture loop;
	server_state state(loop.options, loop.sockets);
	for (rb_tree* tree : {&state.boot_clients_by_mac, &state.boot_clients_by_ip, &state.install_clients_by_mac}) {
		EXPECT_EQ(tree->size(), 0u);
		EXPECT_EQ(tree->root(), nullptr);
		EXPECT_EQ(tree->begin(), tree->end());
	}
	// ASSERT stops at the first nonzero byte rather than reporting every one in the buffer.
	for (unsigned char byte : state.receive_buffer)
		ASSERT_EQ(byte, 0);
}

TEST(serve_one_pass_death, a_select_failure_is_fatal)
{
	install_options options;
	// A descriptor number that nothing holds. Not the lowest free one: the
	// death test's own pipe would take it, and select would wait on that
	// pipe forever. Made by dup2 so that it lies inside the descriptor
	// table (select ignores numbers past the table's end).
	int closed = dup2(2, 40);
	close(closed);
	// The closed number stands in all three receiving places, so select finds a bad descriptor and
	// no handler gets to run.
	server_state state(options, server_sockets{closed, -1, closed, closed, -1});
	EXPECT_EXIT((fflush(stdout), dup2(2, 1), serve_one_pass(state, fake_handlers)), testing::ExitedWithCode(1),
		    "(^|\n)Socket select error: Bad file descriptor\n$");
}

} // namespace
