#include "package_file.hpp"

#include "ifstream.hpp"
#include "part_istream.hpp"
#include "part_types.hpp"

#include <sys/stat.h>

namespace {

// Package headers first, then the optional parts in their order.
constexpr int32_t read_types[] = {part_bundle_header,   part_package_header, part_text_24,        part_architecture,
				  part_text_2,          part_text_23,        part_dependencies_3, part_dependencies_19,
				  part_dependencies_17, part_marker};

}

package_file::package_file() : file_size(0), second_magic(false) {}

package_file::~package_file() {}

bool package_file::load(const string& new_path)
{
	reset();
	path = new_path;
	file_size = 0;
	second_magic = false;

	ifstream file(path.c_str());
	part_istream stream(file, true, nullptr);
	file_size = stream.total_size;
	second_magic = stream.second_magic();
	// 64-bit status, so that files beyond 2 GiB still have one; sizes
	// compare in their low 32 bits.
	struct stat64 status;
	if (stat64(path.c_str(), &status) == 0 && static_cast<uint32_t>(status.st_size) != file_size)
		return false;

	for (int32_t type : read_types)
		stream.wanted.push_back(static_cast<uint32_t>(type));
	stream.next_part();
	is_bundle = stream.current_type == part_bundle_header;
	if (!read_parts(stream))
		return false;
	if (!is_bundle)
		return true;

	// Members follow, each after at most one marker part.
	for (;;) {
		if (stream.current_type == part_marker)
			stream.next_part();
		if (stream.current_type != part_package_header)
			return !members.empty();
		package* member = new package;
		if (!member->read_parts(stream)) {
			delete member;
			return false;
		}
		members.push_back(member);
	}
}
