#pragma once

// Real descriptors in the states that the stream buffer tests need: files
// with known bytes, datagram sockets on which every write call arrives as a
// message of its own, and system calls interrupted by a signal at a known
// moment.
//
// These tests run where the kernel runs 32-bit programs itself and where a
// user-mode emulator runs them, which makes each system call with the host's
// own (x86-64) call, so nothing here may depend on the i386 system-call ABI.

#include <gtest/gtest.h>

#include "temporary_files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Bytes that differ from their neighbours, so that a misplaced block shows.
inline std::string pattern(size_t length, unsigned seed = 0)
{
	std::string bytes(length, '\0');
	for (size_t i = 0; i < length; ++i)
		bytes[i] = static_cast<char>((i * 7 + seed) % 251);
	return bytes;
}

inline void write_fully(int fd, const std::string& bytes)
{
	size_t done = 0;
	while (done < bytes.size()) {
		ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
		ASSERT_GT(put, 0) << strerror(errno);
		done += static_cast<size_t>(put);
	}
}

// A descriptor on an unlinked temporary file holding the bytes, at offset 0.
inline int file_with(const std::string& bytes)
{
	int fd;
	std::string path = make_temporary_file("fernload-streams", fd);
	EXPECT_NE(fd, -1) << strerror(errno);
	unlink(path.c_str());
	write_fully(fd, bytes);
	lseek(fd, 0, SEEK_SET);
	return fd;
}

inline off_t file_position(int fd)
{
	return lseek(fd, 0, SEEK_CUR);
}

struct descriptor_pair {
	int read_end = -1;
	int write_end = -1;
	~descriptor_pair()
	{
		if (read_end != -1)
			close(read_end);
		if (write_end != -1)
			close(write_end);
	}
};

// Message boundaries are kept, so each message is one write call.
inline void make_datagram_pair(descriptor_pair& pair)
{
	int fds[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0) << strerror(errno);
	pair.read_end = fds[0];
	pair.write_end = fds[1];
}

inline void make_pipe(descriptor_pair& pair)
{
	int fds[2];
	ASSERT_EQ(pipe(fds), 0) << strerror(errno);
	pair.read_end = fds[0];
	pair.write_end = fds[1];
}

inline void set_nonblocking(int fd, bool on)
{
	int flags = fcntl(fd, F_GETFL);
	fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Fills a pipe until it takes no more; the pipe is left blocking.
inline void fill_pipe(int write_end)
{
	set_nonblocking(write_end, true);
	std::string block(4096, 'f');
	while (::write(write_end, block.data(), block.size()) > 0) {
	}
	std::string byte(1, 'f');
	while (::write(write_end, byte.data(), 1) > 0) {
	}
	set_nonblocking(write_end, false);
}

// Every message waiting on the socket, without blocking.
inline std::vector<std::string> take_messages(int fd)
{
	std::vector<std::string> messages;
	char buffer[70000];
	for (;;) {
		ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
		if (got < 0)
			break;
		messages.emplace_back(buffer, static_cast<size_t>(got));
	}
	return messages;
}

inline std::vector<size_t> sizes_of(const std::vector<std::string>& messages)
{
	std::vector<size_t> sizes;
	for (const std::string& message : messages)
		sizes.push_back(message.size());
	return sizes;
}

// Everything a non-blocking read can take from the descriptor now.
inline std::string drain(int fd)
{
	set_nonblocking(fd, true);
	std::string bytes;
	char buffer[4096];
	ssize_t got;
	while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
		bytes.append(buffer, static_cast<size_t>(got));
	set_nonblocking(fd, false);
	return bytes;
}

inline pid_t current_thread()
{
	return static_cast<pid_t>(syscall(SYS_gettid));
}

// How long a test waits for another thread to reach a state before it fails.
constexpr std::chrono::seconds thread_wait_limit{20};

// Polls the condition every millisecond until it holds; false when the limit
// ran out first.
template <typename Condition>
bool wait_for(Condition condition)
{
	auto deadline = std::chrono::steady_clock::now() + thread_wait_limit;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		usleep(1000);
	}
	return true;
}

// A system call as /proc/<pid>/syscall shows it while a thread sleeps in it:
// by its i386 number when the kernel runs this program, by its x86-64 number
// when an emulator makes the call on the program's behalf.
struct blocking_call {
	const char* name;
	long i386;
	long x86_64;
};
constexpr blocking_call read_call{"read", 3, 0};
constexpr blocking_call write_call{"write", 4, 1};

// SIGUSR1 with a handler installed without SA_RESTART, so that a blocked
// read or write it hits returns EINTR (or a partial count) to the caller.
class interrupting_signal {
public:
	interrupting_signal()
	{
		delivered = false;
		struct sigaction action = {};
		action.sa_handler = [](int) { delivered = true; };
		sigemptyset(&action.sa_mask);
		action.sa_flags = 0;
		sigaction(SIGUSR1, &action, &saved);
	}
	~interrupting_signal() { sigaction(SIGUSR1, &saved, nullptr); }

	// Runs the work on a thread of its own and, once that thread sleeps in
	// the call, signals it and waits for the handler to have run; then
	// after_signal runs here (it must let the work finish) and the work is
	// waited for. The signal goes out even when the wait for the call fails,
	// so that the thread does not sleep on for ever.
	//
	// The signalled thread is the one made last on purpose: qemu's i386
	// user-mode emulator reloads the thread pointer at the return from a
	// signal handler from one table that all threads share, which holds the
	// thread made last, so any other thread would go on as that one.
	void interrupt_in(blocking_call call, const std::function<void()>& work,
			  const std::function<void()>& after_signal)
	{
		std::atomic<pid_t> worker_id{0};
		std::thread worker([&] {
			worker_id = current_thread();
			work();
		});
		EXPECT_TRUE(wait_for([&] { return worker_id.load() != 0; }));
		std::string path = "/proc/self/task/" + std::to_string(worker_id) + "/syscall";
		std::string seen;
		bool blocked = wait_for([&] {
			std::ifstream file(path);
			long number = -1;
			seen = file >> number ? std::to_string(number) : "no number";
			return number == call.i386 || number == call.x86_64;
		});
		EXPECT_TRUE(blocked) << "the thread was not seen in " << call.name << " within "
				     << thread_wait_limit.count() << " s; last seen: " << seen;
		pthread_kill(worker.native_handle(), SIGUSR1);
		EXPECT_TRUE(wait_for([] { return delivered.load(); }))
			<< "the signal handler did not run within " << thread_wait_limit.count() << " s";
		after_signal();
		worker.join();
	}

	static inline std::atomic<bool> delivered{false};

private:
	struct sigaction saved;
};
