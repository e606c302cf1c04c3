#pragma once

// Real descriptors in the states that the stream buffer tests need: files
// with known bytes, datagram sockets on which every write call arrives as a
// message of its own, system calls interrupted by a signal at a known moment,
// and a thread whose writes to one descriptor return 0.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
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
	char path[] = "/tmp/fernload-streams-XXXXXX";
	int fd = mkstemp(path);
	EXPECT_NE(fd, -1) << strerror(errno);
	unlink(path);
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

	// Waits until the thread sleeps in the given system call, then signals
	// it and waits for the handler to have run.
	void interrupt(pthread_t thread, pid_t thread_id, long system_call)
	{
		wait_until_blocked(thread_id, system_call);
		pthread_kill(thread, SIGUSR1);
		while (!delivered)
			std::this_thread::yield();
	}

	static inline std::atomic<bool> delivered{false};

private:
	static void wait_until_blocked(pid_t thread_id, long system_call)
	{
		std::string path = "/proc/self/task/" + std::to_string(thread_id) + "/syscall";
		for (;;) {
			std::ifstream file(path);
			long number = -1;
			if (file >> number && number == system_call)
				return;
			usleep(1000);
		}
	}

	struct sigaction saved;
};

// Runs the work on a thread of its own on which every write to the
// descriptor returns 0 without writing anything, as the kernel reports it.
inline void with_writes_returning_zero(int fd, const std::function<void()>& work)
{
	std::thread worker([&] {
		struct sock_filter code[] = {
			BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 5),
			BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 0, 3),
			BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(fd), 0, 1),
			BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
			BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		};
		struct sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
		ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0) << strerror(errno);
		ASSERT_EQ(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0) << strerror(errno);
		// The filter is in place: a write now reports 0 bytes.
		ASSERT_EQ(::write(fd, "x", 1), 0);
		work();
	});
	worker.join();
}
