/*
 * Checks the lookup that turns the boot class a device sends into an image name and the package
 * architectures accepted for it. A hand-written list of expected rows is compared with the
 * product's table through two helpers, which turn its own string and set types into standard ones
 * that gtest can compare and print. One lookup runs before main in a start-up initialiser and
 * leaves its result in a flag, which a later test reads.
 */
#include "boot_classes.hpp"

#include "mem_ops_recorder.hpp"
#include "system_allocator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup.hpp"

namespace {

std::string text(const string& value)
{
	return std::string(value.data(), value.size());
}

std::vector<std::string> members(const set<string>& arches)
{
	// Walking back from the header gives the members in descending order.
	std::vector<std::string> found;
	tree_node* position = const_cast<tree_node*>(arches.end());
	for (size_t i = 0; i < arches.size(); ++i) {
		// The header holds no member, so the step back comes before the key is read.
		tree::predecessor(position);
		// Inserting at the front turns the descending walk into ascending order, so Mips_boot
		// gives mips, then smips.
		found.insert(found.begin(), text(set<string>::key(position)));
	}
	return found;
}

struct boot_class_case {
	const char* boot_class;
	const char* arch;
	std::vector<std::string> package_arches;
};

// clang-format off
const boot_class_case boot_classes[] = {
	{"Mips_boot", "mips", {"mips", "smips"}},
	{"MMipsBoot", "mmips", {"mmips"}},
	{"Powerboot", "powerpc", {"powerpc"}},
	{"e500_boot", "e500", {"powerpc"}},
	{"e500sboot", "e500", {"powerpc"}},
	{"440__boot", "440", {"powerpc"}},
	{"tile_boot", "tile", {"tile"}},
	{"ARM__boot", "arm", {"arm"}},
	{"ARM64__boot", "arm64", {"arm64"}},
	{"ARM64UEFI__boot", "arm64_uefi", {"arm64"}},
	{"X86_64__boot", "x86_64", {"i386"}},
};
// clang-format on

TEST(boot_class_table, every_boot_class_gives_its_image_and_architectures)
{
	for (const boot_class_case& row : boot_classes) {
		SCOPED_TRACE(row.boot_class);
		const boot_class_entry* entry = boot_class_table::find(string(row.boot_class));
		ASSERT_NE(entry, nullptr);
		EXPECT_EQ(text(entry->arch), row.arch);
		EXPECT_EQ(members(entry->package_arches), row.package_arches);
	}
}

TEST(boot_class_table, lookup_is_exact)
{
	// Wrong case, one character short, one too many, empty, and x86_64, which is an image name and
	// not a boot class.
	for (const char* near_miss : {"mips_boot", "MIPS_BOOT", "Mips_boo", "Mips_boot ", "", "carch:6", "x86_64"})
		EXPECT_EQ(boot_class_table::find(string(near_miss)), nullptr) << near_miss;
}

TEST(boot_class_table, package_architecture_membership)
{
	const boot_class_entry* mips = boot_class_table::find(string("Mips_boot"));
	ASSERT_NE(mips, nullptr);
	EXPECT_TRUE(mips->package_arches.contains(string("smips")));
	EXPECT_FALSE(mips->package_arches.contains(string("mmips")));
	const boot_class_entry* x86 = boot_class_table::find(string("X86_64__boot"));
	ASSERT_NE(x86, nullptr);
	EXPECT_TRUE(x86->package_arches.contains(string("i386")));
	EXPECT_FALSE(x86->package_arches.contains(string("x86_64")));
}

// The next initialiser in the start-up order already finds the table built.
bool found_by_the_next_initialiser = false;

// The flag's false is a constant initialiser, in place before any code runs, so it cannot
// overwrite what this function stores.
static_initialiser(STARTUP_STANDARD_STREAMS) void look_up_early()
{
	found_by_the_next_initialiser = boot_class_table::find(string("ARM64__boot")) != nullptr;
}

TEST(boot_class_table, built_before_the_later_initialisers)
{
	EXPECT_TRUE(found_by_the_next_initialiser);
}

TEST(boot_class_table, out_of_memory_for_a_node_is_fatal)
{
	const string arches[] = {"arm64"};
	// Built outside the fatal block, so the pair's own allocations are over before the recorder
	// exists.
	boot_class_pair pair(string("ARM64__boot"), string("arm64"), set<string>(arches, 1));
	EXPECT_FATAL(
		{
			system_allocator_recorder recorder;
			recorder.failing_size = sizeof(boot_class_table::node);
			boot_class_table::make_node(&pair);
		},
		"boot_class_table::make_node out of memory");
}

} // namespace
