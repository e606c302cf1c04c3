#pragma once

// Death tests of a statement that aborts, whatever the shell's core-file
// limit and whether the 32-bit program runs natively or under a user-mode
// emulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <string>

// In the death test's child: no core dump, neither the kernel's in the
// working folder (a core file in the build tree) nor the emulator's (a
// qemu_*.core file there).
inline void dump_no_core()
{
	rlimit limit;
	if (getrlimit(RLIMIT_CORE, &limit) == 0) {
		limit.rlim_cur = 0;
		setrlimit(RLIMIT_CORE, &limit);
	}
}

// The line that QEMU's user-mode emulator prints after an emulated program
// dies of SIGABRT when the core-file limit is 0, although it then writes no
// core.
constexpr char emulator_abort_line[] = "qemu: uncaught target signal 6 (Aborted) - core dumped\n";

// The child's standard error as the program wrote it, without that line.
inline std::string written_before_abort(const std::string& output)
{
	const size_t line = sizeof emulator_abort_line - 1;
	if (output.size() >= line && output.compare(output.size() - line, line, emulator_abort_line) == 0)
		return output.substr(0, output.size() - line);
	return output;
}

// Matches the child's standard error against the regular expression the way
// a death test does, after the emulator's line is taken away.
inline testing::Matcher<const std::string&> abort_output(const std::string& regex)
{
	return testing::ResultOf(written_before_abort, testing::ContainsRegex(regex));
}

// The statement must die of SIGABRT, and what it wrote to standard error
// must match the regular expression.
#define EXPECT_ABORT(statement, regex)  \
	EXPECT_EXIT(                    \
		{                       \
			dump_no_core(); \
			statement;      \
		},                      \
		testing::KilledBySignal(SIGABRT), abort_output(regex))
