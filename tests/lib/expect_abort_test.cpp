#include "expect_abort.hpp"
#include "temporary_files.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The names in a folder, "." and ".." left out.
std::vector<std::string> folder_entries(const std::string& folder)
{
	std::vector<std::string> names;
	if (DIR* directory = opendir(folder.c_str())) {
		while (dirent* entry = readdir(directory)) {
			const std::string name = entry->d_name;
			if (name != "." && name != "..")
				names.push_back(name);
		}
		closedir(directory);
	}
	return names;
}

// Runs in an empty working folder of its own, where both the kernel (core
// pattern "core") and the emulator write their core files, under the core-file
// limit of the parameter (as far as the hard limit lets an unprivileged run
// raise it), and puts the folder and the limit back afterwards.
class expect_abort_under_core_limit : public testing::TestWithParam<rlim_t> {
protected:
	void SetUp() override
	{
		ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved_limit), 0);
		rlimit limit = {GetParam(), RLIM_INFINITY};
		if (setrlimit(RLIMIT_CORE, &limit) != 0) {
			limit.rlim_max = saved_limit.rlim_max;
			limit.rlim_cur = GetParam() < limit.rlim_max ? GetParam() : limit.rlim_max;
			ASSERT_EQ(setrlimit(RLIMIT_CORE, &limit), 0);
		}
		folder = make_temporary_folder("expect-abort");
		ASSERT_FALSE(folder.empty());
		saved_folder = open(".", O_RDONLY | O_DIRECTORY);
		ASSERT_GE(saved_folder, 0);
		ASSERT_EQ(chdir(folder.c_str()), 0);
	}

	void TearDown() override
	{
		if (saved_folder >= 0) {
			EXPECT_EQ(fchdir(saved_folder), 0);
			close(saved_folder);
		}
		for (const std::string& name : folder_entries(folder))
			unlink((folder + "/" + name).c_str());
		rmdir(folder.c_str());
		setrlimit(RLIMIT_CORE, &saved_limit);
	}

	rlimit saved_limit = {};
	std::string folder;
	int saved_folder = -1;
};

void write_and_abort()
{
	static const char text[] = "written before the abort\n";
	ssize_t written = write(2, text, sizeof text - 1);
	(void)written;
	abort();
}

TEST_P(expect_abort_under_core_limit, sees_only_what_the_program_wrote_and_leaves_no_core)
{
	EXPECT_ABORT(write_and_abort(), "^written before the abort\n$");
	EXPECT_EQ(folder_entries(folder), std::vector<std::string>());
}

// A limit of 0, of 1 KiB (the kernel writes no core below a page, the
// emulator a stub of one), and no limit.
INSTANTIATE_TEST_SUITE_P(limits, expect_abort_under_core_limit, testing::Values(0, 1024, RLIM_INFINITY),
			 [](const testing::TestParamInfo<rlim_t>& info) {
				 return info.param == RLIM_INFINITY ? std::string("unlimited")
								    : std::to_string(info.param) + "_bytes";
			 });

}
