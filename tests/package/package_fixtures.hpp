#pragma once

// The package files that the build writes from fixtures.txt, and the
// reference hashes that the part stream's digests are checked against.

#include <gtest/gtest.h>

#include "hex_text.hpp"
#include "temporary_files.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string fixture_path(const std::string& name)
{
	return std::string(PACKAGE_FIXTURE_DIR) + "/" + name;
}

inline std::string fixture_bytes(const std::string& name)
{
	std::ifstream file(fixture_path(name), std::ios::binary);
	EXPECT_TRUE(file.good()) << "no fixture " << name;
	std::ostringstream bytes;
	bytes << file.rdbuf();
	return bytes.str();
}

// The description line of a fixture, for the failure messages.
inline std::string fixture_description(const std::string& name)
{
	std::ifstream list(PACKAGE_FIXTURE_LIST);
	std::string line;
	while (std::getline(list, line))
		if (line.compare(0, name.size() + 1, name + ":") == 0)
			return line;
	return name + ": (not in the fixture list)";
}

// The hex digest that a coreutils tool (sha1sum, sha256sum) gives for the bytes.
inline std::string reference_digest(const char* tool, const std::string& bytes)
{
	int fd;
	std::string path = make_temporary_file("fernload-package-digest", fd);
	EXPECT_NE(fd, -1);
	EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
	close(fd);
	std::string command = std::string(tool) + " " + path;
	FILE* output = popen(command.c_str(), "r");
	char hex[65] = {};
	EXPECT_EQ(fscanf(output, "%64[0-9a-f]", hex), 1) << command;
	pclose(output);
	unlink(path.c_str());
	return hex;
}
