/*
 * Loads fixture files into package_file records and compares a text describing the whole record
 * with the expected one, so that what a failed load leaves behind is checked too. The describe
 * overloads build that text from the inside out: quoted texts and dependency lists, then a package
 * with its members, then what belongs to the file. The parameterized test takes its expectations
 * from a table, while the tests after it load twice into one record to show that nothing is
 * carried over. The last test uses a dependency vector without any file.
 */
#include "package_file.hpp"

#include "package_fixtures.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// Texts in quotes, with runs of four or more equal bytes written {byte*count}.
std::string quoted(const string& text)
{
	std::string out = "\"";
	for (size_t i = 0; i < text.length();) {
		// Counts how many equal bytes start at i, with a minimum of one, and stays within the
		// text.
		size_t run = 1;
		while (i + run < text.length() && text[i + run] == text[i])
			++run;
		// As unsigned, bytes from 0x80 up compare above 0x7e and are shown in hex. An opening
		// brace is shown in hex as well, so that it cannot be taken for the start of a run.
		unsigned char byte = static_cast<unsigned char>(text[i]);
		std::string shown;
		if (byte == 0)
			shown = "\\0";
		else if (byte < 0x20 || byte > 0x7e || byte == '"' || byte == '\\' || byte == '{')
			shown = "\\x" + hex_text(&byte, 1);
		else
			shown = std::string(1, static_cast<char>(byte));
		// A long run is written once and skipped whole: 1048567 nuls become {\0*1048567}. A
		// shorter run advances by one byte and is measured again from the next, so "aaa" stays as
		// it is.
		if (run >= 4) {
			out += "{" + shown + "*" + std::to_string(run) + "}";
			i += run;
		} else {
			out += shown;
			++i;
		}
	}
	return out + "\"";
}

// Entries appear as the name and its three values, as in [a 4 5 6, b 7 8 9].
std::string describe(const vector<dependency>& entries)
{
	std::string out = "[";
	for (const dependency& entry : entries) {
		// Beyond the opening bracket there is text only after a first entry, so the comma goes
		// between entries.
		if (out.size() > 1)
			out += ", ";
		out += std::string(entry.name.data(), entry.name.length()) + " " + std::to_string(entry.value_1) + " " +
		       std::to_string(entry.value_2) + " " + std::to_string(entry.value_3);
	}
	return out + "]";
}

// Every field of the record, those that hold their constructed value left
// out apart from the name and the architecture.
std::string describe(const package& record)
{
	std::string out = quoted(record.name) + " arch=" + quoted(record.arch);
	// One nonzero value shows all three, so a remaining zero is visible, as in values=1,2,0 for
	// the 32-byte header.
	if (record.header_value_1 || record.header_value_2 || record.header_value_3)
		out += " values=" + std::to_string(record.header_value_1) + "," +
		       std::to_string(record.header_value_2) + "," + std::to_string(record.header_value_3);
	const struct {
		const char* name;
		// These tables hold references into the record, which costs no copies and is valid because
		// they are used only within this call.
		const string& text;
	} texts[] = {{"text_24", record.text_24}, {"text_2", record.text_2}, {"text_23", record.text_23}};
	for (const auto& text : texts)
		if (!text.text.empty())
			out += std::string(" ") + text.name + "=" + quoted(text.text);
	const struct {
		const char* name;
		const vector<dependency>& entries;
	} lists[] = {{"dependencies_3", record.dependencies_3},
		     {"dependencies_19", record.dependencies_19},
		     {"dependencies_17", record.dependencies_17}};
	for (const auto& named : lists)
		if (!named.entries.empty())
			out += std::string(" ") + named.name + "=" + describe(named.entries);
	if (record.marker)
		out += " marker";
	if (record.is_bundle)
		out += " bundle";
	if (!record.members.empty()) {
		std::string members;
		// A member is a package itself, so this calls the same function again and would show
		// nested members in nested braces.
		for (const package* member : record.members)
			members += (members.empty() ? "{" : ", {") + describe(*member) + "}";
		out += " members=[" + members + "]";
	}
	return out;
}

// The file size is shown where it is not the size on disk.
std::string describe(const package_file& record)
{
	// The cast selects the overload for package. Without it this function would call itself
	// without end.
	std::string out = describe(static_cast<const package&>(record));
	if (record.second_magic)
		out += " second_magic";
	struct stat status;
	// A size that cannot be read from disk counts as a difference, so a file that does not exist
	// is described with file_size=0.
	if (stat(record.path.c_str(), &status) != 0 || record.file_size != static_cast<uint32_t>(status.st_size))
		out += " file_size=" + std::to_string(record.file_size);
	return out;
}

// One fixture with its outcome. The record text is compared for failed loads too.
struct load_case {
	const char* fixture;
	bool loads;
	// A failed load can leave what was read before the failure: bundle_member_fails still expects
	// the member "good", and dependencies_count_2_in_40_bytes its first entry.
	const char* record;
};

// clang-format off
const load_case load_cases[] = {
	{ "header_only", true, R"("base" arch="i386" values=1,2,3)" },
	{ "header_32_bytes", true, R"("base" arch="i386" values=1,2,0)" },
	{ "header_34_bytes", true, R"("base" arch="i386" values=1,2,0)" },
	{ "header_40_bytes", true, R"("base" arch="i386" values=1,2,3)" },
	{ "name_without_nul", true, R"("0123456789abcdef" arch="i386")" },
	{ "name_empty", true, R"("" arch="i386")" },
	{ "name_up_to_nul", true, R"("ab" arch="i386")" },
	{ "every_optional_part", true,
		R"("full" arch="arm64" values=1,2,3 text_24="about" text_2="two" text_23="twenty-three")"
		R"( dependencies_3=[libc 1 2 3] dependencies_19=[a 4 5 6, 0123456789abcdef 7 8 9])"
		R"( dependencies_17=[z 10 11 12] marker)" },
	{ "marker", true, R"("m" arch="i386" marker)" },
	{ "after_marker_ignored", true, R"("m" arch="i386" marker)" },
	{ "second_magic", true, R"("alt" arch="i386" second_magic)" },
	{ "other_types_stepped_over", true, R"("s" arch="mips" text_2="x")" },
	{ "out_of_order_text_ignored", true, R"("o" arch="ppc")" },
	{ "repeated_type_ends_package", true, R"("r" arch="a")" },
	{ "second_header_ignored", true, R"("first" arch="i386")" },
	{ "empty_arch_part", true, R"("e" arch="")" },
	{ "dependencies_count_0", true, R"("d" arch="i386")" },
	{ "dependencies_extra_bytes", true, R"("d" arch="i386" dependencies_19=[n 1 2 3] dependencies_17=[k 4 5 6])" },
	{ "text_past_end", true, R"("t" arch="i386" text_24="0123456789{\0*90}")" },
	{ "arch_past_end", true, R"("t" arch="arm{\0*5}")" },
	// Texts stop at package::text_length_limit, whatever the part claims.
	{ "text_claims_4_gib", true, R"("t" arch="i386" text_2="only this{\0*1048567}")" },
	{ "text_longer_than_limit", true, R"("t" arch="arm" text_24="{A*1048576}")" },
	{ "trailing_bytes", true, R"("t" arch="i386")" },
	{ "cut_part_header", true, R"("t" arch="i386")" },
	{ "single_package_with_members_ignored", true, R"("a" arch="i386" marker)" },

	{ "no_such_file", false, R"("" arch="" file_size=0)" },
	{ "empty_file", false, R"("" arch="")" },
	{ "short_file_header", false, R"("" arch="" file_size=0)" },
	{ "bad_magic", false, R"("" arch="")" },
	{ "size_one_larger", false, R"("" arch="" file_size=50)" },
	{ "size_one_smaller", false, R"("" arch="" file_size=51)" },
	{ "no_parts", false, R"("" arch="")" },
	{ "no_read_part", false, R"("" arch="")" },
	{ "first_read_part_not_header", false, R"("" arch="")" },
	{ "marker_first", false, R"("" arch="")" },
	{ "header_31_bytes", false, R"("" arch="")" },
	{ "dependencies_count_2_in_40_bytes", false, R"("d" arch="i386" dependencies_3=[a 1 2 3])" },
	{ "dependencies_count_3_two_entries", false, R"("d" arch="i386" dependencies_17=[a 1 2 3, b 4 5 6])" },
	{ "dependencies_without_count", false, R"("d" arch="i386")" },
	{ "dependencies_past_end", false, R"("d" arch="i386")" },

	{ "bundle_two_members", true,
		R"("bundle" arch="arm" values=7,8,9 bundle)"
		R"( members=[{"one" arch="mips" values=1,1,1 marker}, {"two" arch="i386" values=2,2,2}])" },
	{ "bundle_members_with_markers", true,
		R"("b" arch="i386" bundle members=[{"a" arch="i386" marker}, {"c" arch="i386" marker}])" },
	{ "bundle_own_marker", true, R"("b" arch="i386" marker bundle members=[{"a" arch="i386"}])" },
	{ "bundle_header_ends_members", true, R"("b" arch="i386" bundle members=[{"a" arch="i386"}])" },
	{ "bundle_member_past_end", true, R"("b" arch="i386" bundle members=[{"a" arch="i386" text_24="x{\0*49}"}])" },
	{ "bundle_two_markers_no_member", false, R"("b" arch="i386" marker bundle)" },
	{ "bundle_no_member", false, R"("b" arch="x" bundle)" },
	{ "bundle_member_fails", false, R"("b" arch="i386" bundle members=[{"good" arch="arm"}])" },
	{ "bundle_member_header_short", false, R"("b" arch="i386" bundle members=[{"good" arch="i386"}])" },
};
// clang-format on

class package_file_load : public testing::TestWithParam<load_case> {};

TEST_P(package_file_load, gives_the_record)
{
	const load_case& c = GetParam();
	// The table row says little about the bytes in the file, so a failure also prints the
	// fixture's description.
	SCOPED_TRACE(fixture_description(c.fixture));
	package_file record;
	string path(fixture_path(c.fixture).c_str());
	// This must come before describe, which reads what load has stored.
	EXPECT_EQ(record.load(path), c.loads);
	EXPECT_EQ(describe(record), c.record);
	// The path is kept whether or not the load succeeds; describe relies on it to find the size on
	// disk.
	EXPECT_TRUE(record.path == path);
}

// The fixture's name becomes part of the test's name, so it has to be unique in the table and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(fixtures, package_file_load, testing::ValuesIn(load_cases),
			 [](const testing::TestParamInfo<load_case>& info) { return std::string(info.param.fixture); });

// A second load into a record gives what a fresh record gives: nothing of
// the first file survives, members and all.
TEST(package_file, second_load_starts_from_the_constructed_record)
{
	// clang-format off
	struct {
		// These leave something that could leak into the next load: members, dependencies, a
		// marker or second_magic. bundle_member_fails does so from a load that itself failed.
		const char* first;
		const char* second;
	} cases[] = {
		{ "bundle_two_members", "bundle_no_member" },
		{ "bundle_member_fails", "header_only" },
		{ "bundle_member_fails", "bundle_two_members" },
		{ "every_optional_part", "bad_magic" },
		{ "second_magic", "size_one_larger" },
		{ "bundle_two_members", "no_such_file" },
	};
	// clang-format on
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.first) + " then " + c.second);
		package_file fresh;
		// The expectation comes from a record that was never used, so no result has to be repeated
		// from the table.
		bool loads = fresh.load(string(fixture_path(c.second).c_str()));
		package_file reused;
		// The result is ignored because some of the first files are meant to fail.
		reused.load(string(fixture_path(c.first).c_str()));
		EXPECT_EQ(reused.load(string(fixture_path(c.second).c_str())), loads);
		EXPECT_EQ(describe(reused), describe(fresh));
	}
}

TEST(package_file, bundle_without_members_after_a_bundle_leaves_no_member)
{
	package_file record;
	ASSERT_TRUE(record.load(string(fixture_path("bundle_two_members").c_str())));
	// Without members from the first load, the check for emptiness at the end would prove nothing.
	ASSERT_FALSE(record.members.empty());
	EXPECT_FALSE(record.load(string(fixture_path("bundle_no_member").c_str())));
	EXPECT_TRUE(record.members.empty());
}

// Growing and erasing move the entries with their mover; each name must
// arrive intact and be released once (the sanitized build sees a double free).
TEST(dependency_list, keeps_names_through_growth_and_erase)
{
	// No room is reserved, so a hundred pushes force several growth steps, and each one moves the
	// names held so far.
	vector<dependency> entries;
	for (uint32_t i = 0; i < 100; ++i) {
		std::string name = "entry-" + std::to_string(i);
		entries.push_back(dependency{string(name.c_str()), i, i + 1, i + 2});
	}
	// Removes entries 10 to 89, which leaves 20, and moves the last ten down by 80 places.
	entries.erase(entries.begin() + 10, entries.begin() + 90);
	ASSERT_EQ(entries.size(), 20u);
	for (uint32_t k = 0; k < 20; ++k) {
		// Maps a place after the erase to the entry's original number: 9 stays 9, while 10 now
		// holds entry 90.
		uint32_t i = k < 10 ? k : k + 80;
		EXPECT_STREQ(entries[k].name.c_str(), ("entry-" + std::to_string(i)).c_str());
		EXPECT_EQ(entries[k].value_1, i);
		EXPECT_EQ(entries[k].value_2, i + 1);
		EXPECT_EQ(entries[k].value_3, i + 2);
	}
}

}
