#include "boot_image.hpp"
#include "boot_images.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

// Built from tests/server/fixtures by the same CMake function as the
// product's table.
extern "C" const boot_image fixture_boot_image_table[];
extern "C" const boot_image fixture_arm64_boot_image_table[];

namespace {

struct expected_record {
	uint32_t id;
	const char* arch;
};

// clang-format off
const expected_record table_order[] = {
	{0x83, "mips"}, {0x8a, "mmips"}, {0x81, "powerpc"}, {0x82, "e500"}, {0x87, "440"},
	{0x89, "arm"},  {0x8b, "arm64"}, {0x8c, "arm64_uefi"}, {0x88, "tile"}, {0x8f, "x86_64"},
};
// clang-format on

std::string file_bytes(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	EXPECT_TRUE(file.good()) << path;
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string image_bytes(const boot_image& record)
{
	return std::string(reinterpret_cast<const char*>(record.start), record.size);
}

// The records in table order, the end record, and the images back to back.
void expect_table_shape(const boot_image* table)
{
	for (size_t index = 0; index < 10; ++index) {
		SCOPED_TRACE(table_order[index].arch);
		EXPECT_EQ(table[index].id, table_order[index].id);
		ASSERT_NE(table[index].arch, nullptr);
		EXPECT_STREQ(table[index].arch, table_order[index].arch);
		EXPECT_EQ(table[index + 1].start, table[index].start + table[index].size);
	}
	EXPECT_EQ(table[10].id, 0xffffffffu);
	EXPECT_EQ(table[10].arch, nullptr);
	EXPECT_EQ(table[10].size, 0u);
}

TEST(boot_image_table, product_table_has_the_ten_records_in_order)
{
	expect_table_shape(boot_image_table);
}

TEST(boot_image_table, folder_files_are_embedded_and_missing_ones_are_empty)
{
	const boot_image* table = fixture_boot_image_table;
	expect_table_shape(table);
	const std::string folder = FIXTURES "/images/";
	EXPECT_EQ(image_bytes(table[0]), file_bytes(folder + "mips"));
	EXPECT_EQ(image_bytes(table[7]), file_bytes(folder + "arm64_uefi"));
	EXPECT_EQ(image_bytes(table[9]), file_bytes(folder + "x86_64"));
	for (size_t missing : {1, 2, 3, 4, 5, 8}) {
		EXPECT_EQ(table[missing].size, 0u) << table[missing].arch;
	}
	// The folder has no arm64 file: the built image stands in.
	EXPECT_EQ(image_bytes(table[6]), file_bytes(FIXTURES "/arm64_built"));
}

TEST(boot_image_table, folder_arm64_file_wins_over_the_built_one)
{
	const boot_image* table = fixture_arm64_boot_image_table;
	expect_table_shape(table);
	EXPECT_EQ(image_bytes(table[6]), file_bytes(FIXTURES "/images with arm64/arm64"));
	for (size_t index : {0, 1, 2, 3, 4, 5, 7, 8, 9}) {
		EXPECT_EQ(table[index].size, 0u) << table[index].arch;
	}
}

// The bytes of the images that the lookup is given.
uint8_t lookup_bytes[8];

TEST(find_boot_image, last_match_with_bytes_wins)
{
	const boot_image table[] = {
		{1, "arm", lookup_bytes, 2},
		{2, "arm64", lookup_bytes + 2, 3},
		{3, "arm", lookup_bytes + 5, 1},
		{4, "tile", lookup_bytes + 6, 0},
		{5, "mips", lookup_bytes + 6, 0x80000000u},
		{6, "arm64", lookup_bytes + 6, 0},
		{0xffffffff, nullptr, lookup_bytes + 6, 0},
	};
	// clang-format off
	struct {
		const char* name;
		const boot_image* found;
	} cases[] = {
		{"arm", &table[2]},   // the later of two
		{"tile", nullptr},    // size 0
		{"mips", nullptr},    // negative as a signed size
		{"arm64", nullptr},   // the last match is empty, although an earlier one is not
		{"arm6", nullptr},    // names compare whole
		{"x86_64", nullptr},  // not in the table
	};
	// clang-format on
	for (const auto& lookup : cases)
		EXPECT_EQ(find_boot_image(table, string(lookup.name)), lookup.found) << lookup.name;
}

TEST(find_boot_image, product_table_has_arm64_with_its_id)
{
	const boot_image* arm64 = &boot_image_table[6];
	EXPECT_EQ(arm64->id, 0x8bu);
	EXPECT_EQ(find_boot_image(boot_image_table, string("arm64")), arm64->size ? arm64 : nullptr);
}

} // namespace
