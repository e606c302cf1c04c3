/*
 * Runs EXIT_PROGRAM once per scenario in a child process and compares the separate writes it made
 * to descriptors 1 and 2 with exact lists. Everything goes through run, which prepares the
 * descriptors, waits for the child to end and only then collects the output.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct run_result {
	// The raw value from waitpid, to be decoded with the WIFEXITED and WEXITSTATUS macros.
	int status = -1;
	std::vector<std::string> out; // one entry per write to descriptor 1
	std::vector<std::string> err;
};

// MSG_DONTWAIT ends the loop once the queue is empty instead of blocking. A message longer than
// the buffer would be cut to 4096 bytes.
std::vector<std::string> messages(int fd)
{
	std::vector<std::string> all;
	char buffer[4096];
	ssize_t got;
	while ((got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
		all.emplace_back(buffer, static_cast<size_t>(got));
	return all;
}

// Runs the program with descriptors 1 and 2 on sockets that keep the
// boundary of every write, and the input on descriptor 0.
run_result run(const char* scenario, const std::string& input = "")
{
	run_result result;
	int out[2], err[2], in[2];
	EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out), 0);
	EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, err), 0);
	EXPECT_EQ(pipe(in), 0);
	// Nobody reads the pipe yet, so the input must fit its capacity or this write blocks.
	EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
	close(in[1]);

	pid_t child = fork();
	if (child == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(err[1], 2);
		setenv("STREAMS_SCENARIO", scenario, 1);
		execl(EXIT_PROGRAM, EXIT_PROGRAM, static_cast<char*>(nullptr));
		// Reached only if execl fails; _exit skips the exit handlers and stdio buffers inherited
		// from the test process.
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	close(err[1]);
	// The output is read after the child ends, so it must fit the socket buffers, or the child
	// would block and this wait would never return.
	waitpid(child, &result.status, 0);
	result.out = messages(out[0]);
	result.err = messages(err[0]);
	close(out[0]);
	close(err[0]);
	return result;
}

using writes = std::vector<std::string>;

TEST(standard_streams, output_leaves_only_at_endl_a_full_area_or_a_long_item)
{
	struct exit_case {
		const char* scenario;
		writes out;
	};
	std::string alphabet;
	for (int i = 0; i < 256; ++i)
		alphabet += static_cast<char>('a' + i % 26);
	// In the long item case "ab" is flushed first, the 200 letters go out in a write of their own,
	// and "cd" stays behind unwritten.
	const exit_case cases[] = {
		{"unflushed", {}},
		{"unflushed exit", {}},
		{"line then rest", {"one line\n"}},
		{"full area", {alphabet}},
		{"long item", {"ab", std::string(200, 'L')}},
	};
	for (const exit_case& c : cases) {
		SCOPED_TRACE(c.scenario);
		run_result result = run(c.scenario);
		ASSERT_TRUE(WIFEXITED(result.status));
		EXPECT_EQ(WEXITSTATUS(result.status), 0);
		EXPECT_EQ(result.out, c.out);
		EXPECT_EQ(result.err, writes{});
	}
}

TEST(standard_streams, are_built_before_the_later_initialisers_and_main)
{
	run_result result = run("start-up");
	EXPECT_EQ(WEXITSTATUS(result.status), 0);
	EXPECT_EQ(result.out, (writes{"later initialiser\n", "global constructor\n", "main sees built streams\n"}));
}

TEST(standard_streams, still_work_in_exit_handlers_registered_after_them)
{
	run_result result = run("exit handler");
	EXPECT_EQ(WEXITSTATUS(result.status), 0);
	EXPECT_EQ(result.out, (writes{"main\n", "exit handler\n"}));
}

TEST(standard_streams, sit_on_descriptors_0_1_and_2)
{
	run_result result = run("descriptors", "input");
	EXPECT_EQ(WEXITSTATUS(result.status), 0);
	EXPECT_EQ(result.out, writes{"input\n"});
	EXPECT_EQ(result.err, writes{"to descriptor 2\n"});
}

} // namespace
