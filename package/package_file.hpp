#pragma once

#include "package.hpp"
#include "string.hpp"

#include <stdint.h>

// A package read from a path. A record may be loaded again and again: every
// load starts from the constructed state.
class package_file : public package {
public:
	package_file();
	~package_file() override;

	// True when the file is a readable package file. After a failure the
	// record keeps what was read up to it. Writes no message.
	bool load(const string& path);

	string path;
	// The file header's length field + 8: the file's size.
	uint32_t file_size;
	bool second_magic;
};
