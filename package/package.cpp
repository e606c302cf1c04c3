#include "package.hpp"

#include "little_endian.hpp"
#include "part_istream.hpp"
#include "part_types.hpp"

#include <string.h>

namespace {

// Both a header part and a dependency entry start with a NUL-padded name.
constexpr uint32_t name_size = 16;
constexpr int header_size = 32;
constexpr uint32_t header_value_1_offset = name_size;
constexpr uint32_t header_value_2_offset = name_size + 4;
constexpr int dependency_entry_size = 32;
// Bytes 20 to 23 of an entry are not read.
constexpr uint32_t dependency_value_1_offset = name_size;
constexpr uint32_t dependency_value_2_offset = name_size + 8;
constexpr uint32_t dependency_value_3_offset = name_size + 12;

bool read_exactly(part_istream& stream, char* destination, int n)
{
	stream.read(destination, n);
	return stream.gcount == static_cast<uint32_t>(n);
}

string name_field(const char* bytes)
{
	return string(bytes, strnlen(bytes, name_size));
}

// The data of the current part, cut at the limit and padded with zero bytes
// where the file ends early; a short read leaves the stream failed, so that
// no later part is found.
void read_text(part_istream& stream, string& text)
{
	uint32_t length = stream.part_size();
	if (length > package::text_length_limit)
		length = package::text_length_limit;
	text = string(length, '\0');
	// A string built from a count always has a block of its own to fill.
	stream.read(const_cast<char*>(text.data()), static_cast<int>(length));
	stream.next_part();
}

}

package::package() : header_value_1(0), header_value_2(0), header_value_3(0), marker(false), is_bundle(false) {}

package::~package()
{
	destroy_members();
}

void package::destroy_members()
{
	for (package* member : members)
		delete member;
	members.clear();
}

void package::reset()
{
	destroy_members();
	name = string();
	header_value_1 = 0;
	header_value_2 = 0;
	header_value_3 = 0;
	text_24 = string();
	arch = string();
	text_2 = string();
	text_23 = string();
	marker = false;
	dependencies_3.erase(dependencies_3.begin(), dependencies_3.end());
	dependencies_19.erase(dependencies_19.begin(), dependencies_19.end());
	dependencies_17.erase(dependencies_17.begin(), dependencies_17.end());
	is_bundle = false;
}

bool read_dependencies(part_istream& stream, vector<dependency>& entries)
{
	char count_bytes[2];
	if (!read_exactly(stream, count_bytes, sizeof count_bytes))
		return false;
	for (uint16_t count = read_le16(count_bytes); count > 0; --count) {
		char entry[dependency_entry_size];
		if (!read_exactly(stream, entry, sizeof entry))
			return false;
		dependency item{name_field(entry), read_le32(entry + dependency_value_1_offset),
				read_le32(entry + dependency_value_2_offset),
				read_le32(entry + dependency_value_3_offset)};
		entries.push_back(item);
	}
	return true;
}

bool package::read_parts(part_istream& stream)
{
	if (stream.current_type != part_package_header && stream.current_type != part_bundle_header)
		return false;
	is_bundle = stream.current_type == part_bundle_header;

	char header[header_size];
	if (!read_exactly(stream, header, header_size))
		return false;
	name = name_field(header);
	header_value_1 = read_le32(header + header_value_1_offset);
	header_value_2 = read_le32(header + header_value_2_offset);
	// The third value is optional: a header part that ends before it gives 0.
	char value_3[4];
	if (read_exactly(stream, value_3, sizeof value_3)) {
		header_value_3 = read_le32(value_3);
	} else {
		header_value_3 = 0;
		stream.clear(0);
	}
	stream.next_part();

	if (stream.current_type == part_text_24)
		read_text(stream, text_24);
	if (stream.current_type == part_architecture)
		read_text(stream, arch);
	else
		arch = "i386";
	if (stream.current_type == part_text_2)
		read_text(stream, text_2);
	if (stream.current_type == part_text_23)
		read_text(stream, text_23);

	struct {
		int32_t type;
		vector<dependency>& entries;
	} dependency_parts[] = {{part_dependencies_3, dependencies_3},
				{part_dependencies_19, dependencies_19},
				{part_dependencies_17, dependencies_17}};
	for (auto& part : dependency_parts) {
		if (stream.current_type != part.type)
			continue;
		if (!read_dependencies(stream, part.entries))
			return false;
		stream.next_part();
	}

	if (stream.current_type == part_marker)
		marker = true;
	return true;
}
