/*
 * Holds the boot classes in a tree whose nodes own copies of their strings. The initialiser turns
 * the constant rows into temporary pairs, constructs the tree and inserts the pairs through
 * make_node; find then searches the tree by boot class. clear, registered with atexit, hands the
 * nodes to destroy_node.
 */
#include "boot_classes.hpp"

#include <stdlib.h>

#include "fatal.hpp"
#include "placement.hpp"
#include "startup.hpp"
#include "startup_storage.hpp"

boot_class_entry::boot_class_entry(const string& arch, const set<string>& package_arches)
	: arch(arch)
	, package_arches(package_arches)
{
}

boot_class_pair::boot_class_pair(const string& boot_class, const string& arch, const set<string>& package_arches)
	: boot_class(boot_class)
	, entry(arch, package_arches)
{
}

// The tree is constructed in place by init_boot_class_table, so find must not run before it.
static startup_storage<tree> table_storage;
static tree& table = table_storage.object;

const boot_class_entry* boot_class_table::find(const string& boot_class)
{
	tree_node* found = table.find(&boot_class);
	if (found == table.end())
		return nullptr;
	// The cast holds because link is the first member of node; destroy_node relies on the same
	// layout.
	return &reinterpret_cast<node*>(found)->entry;
}

tree_node* boot_class_table::make_node(const void* key)
{
	const boot_class_pair& pair = *static_cast<const boot_class_pair*>(key);
	node* made = static_cast<node*>(malloc_or_fatal(sizeof(node), "boot_class_table::make_node out of memory"));
	made->link = tree_node{0, nullptr, nullptr};
	// malloc gives raw memory, so both members are constructed in place, and destroy_node must
	// call their destructors itself before free.
	placement_new(&made->boot_class) string(pair.boot_class);
	placement_new(&made->entry) boot_class_entry(pair.entry.arch, pair.entry.package_arches);
	return &made->link;
}

void boot_class_table::destroy_node(tree_node* link)
{
	if (!link)
		return;
	node* gone = reinterpret_cast<node*>(link);
	gone->entry.~boot_class_entry();
	gone->boot_class.~string();
	free(gone);
}

void boot_class_table::clear()
{
	table.clear(destroy_node);
}

// The image and the package architectures can differ: e500_boot loads the "e500" image but needs a
// "powerpc" package. Only the first package_arch_count names are set; the rest are null and must
// not be read.
struct boot_class_row {
	const char* boot_class;
	const char* arch;
	const char* package_arches[2];
	size_t package_arch_count;
};

// clang-format off
static const boot_class_row boot_class_rows[] = {
	{"Mips_boot", "mips", {"mips", "smips"}, 2},
	{"MMipsBoot", "mmips", {"mmips"}, 1},
	{"Powerboot", "powerpc", {"powerpc"}, 1},
	{"e500_boot", "e500", {"powerpc"}, 1},
	{"e500sboot", "e500", {"powerpc"}, 1},
	{"440__boot", "440", {"powerpc"}, 1},
	{"tile_boot", "tile", {"tile"}, 1},
	{"ARM__boot", "arm", {"arm"}, 1},
	{"ARM64__boot", "arm64", {"arm64"}, 1},
	{"ARM64UEFI__boot", "arm64_uefi", {"arm64"}, 1},
	{"X86_64__boot", "x86_64", {"i386"}, 1},
};
// clang-format on
static const size_t boot_class_count = sizeof boot_class_rows / sizeof boot_class_rows[0];

static_initialiser(STARTUP_SERVER_TABLES) void init_boot_class_table()
{
	// The pairs wait in raw storage until the table holds copies of them.
	startup_storage<boot_class_pair> pairs[boot_class_count];
	for (size_t row = 0; row < boot_class_count; ++row) {
		const boot_class_row& source = boot_class_rows[row];
		string arches[2];
		for (size_t i = 0; i < source.package_arch_count; ++i)
			arches[i] = source.package_arches[i];
		set<string> package_arches(arches, source.package_arch_count);
		placement_new(&pairs[row].object)
			boot_class_pair(string(source.boot_class), string(source.arch), package_arches);
	}

	// The tree is told where the key lies within a node, so moving boot_class inside node stays
	// correct as long as this offset names it.
	placement_new(&table_storage.object)
		tree(string_key_less, offsetof(boot_class_table::node, boot_class), nullptr);
	for (size_t row = 0; row < boot_class_count; ++row)
		table.insert_unique(&pairs[row].object, boot_class_table::make_node);

	// The nodes have their own copies by now, so the pairs can be destroyed.
	for (size_t row = 0; row < boot_class_count; ++row)
		pairs[row].object.~boot_class_pair();
	atexit(boot_class_table::clear);
}
