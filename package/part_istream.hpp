#pragma once

#include "istream.hpp"
#include "part_streambuf.hpp"
#include "vector.hpp"

#include <stdint.h>

// Input stream over one package file: reads the file header when it is built
// and steps from part to part, stopping only at the wanted part types; the
// current part's data is read with the istream operations.
class part_istream : public istream {
public:
	static constexpr uint32_t magic_first = 0xbad0f11e;
	static constexpr uint32_t magic_second = 0xa1100ffb;

	// The stream owns its part_streambuf over the source's buffer.
	part_istream(istream& source, bool hashing, streambuf* copy_target);
	~part_istream() override;

	// The type of the next wanted part, or -1 at the end or after a failure.
	int32_t next_part();
	uint32_t part_size() const;
	bool second_magic() const { return magic == magic_second; }
	bool is_wanted(uint32_t type) const;
	part_streambuf* parts() const;

	vector<uint32_t> wanted;
	int32_t current_type;
	uint32_t magic;
	uint32_t total_size;
};
