#pragma once

#include <stddef.h>

#include "set.hpp"
#include "string.hpp"
#include "tree.hpp"

// What a boot class stands for: the boot image to load (also the name after
// "linux." in the boot file name) and the package architectures that suit it.
// Destroying it clears the set first, then the name goes.
struct boot_class_entry {
	string arch;
	set<string> package_arches;

	boot_class_entry(const string& arch, const set<string>& package_arches);
};

// One row of the table on its way into the tree; the boot class comes first,
// so that a pointer to the pair is a pointer to its key.
struct boot_class_pair {
	string boot_class;
	boot_class_entry entry;

	boot_class_pair(const string& boot_class, const string& arch, const set<string>& package_arches);
};

// The boot classes that devices report in their BOOTP requests, keyed
// exactly (case matters). Built before main by init_boot_class_table and
// cleared at exit.
class boot_class_table {
public:
	struct node {
		tree_node link;
		string boot_class;
		boot_class_entry entry;
	};

	// The entry of the boot class, or null when the table has none.
	static const boot_class_entry* find(const string& boot_class);

	static tree_node* make_node(const void* pair);
	static void destroy_node(tree_node* node);
	static void clear();
};
