/*
 * Finds and orders records that carry their tree nodes inside them, so one boot_client can be in
 * the MAC tree and the IP tree at once. The trees deal in bare tree_node pointers; key_of and
 * record_of get from there to the key or the record by byte offsets. A tree's order and its lookup
 * must use the same node and key, or another field would be read as the key.
 */
#include "record_trees.hpp"

#include <stddef.h>

#include "bootp.hpp"
#include "install.hpp"

// The key of the record that embeds `node`: node_offset and key_offset are
// the positions of the node and of the key inside the record.
template <typename Key>
static const Key& key_of(const tree_node* node, size_t node_offset, size_t key_offset)
{
	// For example, with the node at byte 32 of the record and the key at byte 8, a node at address
	// 1032 gives record 1000 and key 1008.
	return *reinterpret_cast<const Key*>(reinterpret_cast<const char*>(node) - node_offset + key_offset);
}

// Drops const, so callers may change the record found through a const tree; changing its key while
// it is linked would break the order.
template <typename Record>
static Record* record_of(const tree_node* node, size_t node_offset)
{
	return reinterpret_cast<Record*>(const_cast<char*>(reinterpret_cast<const char*>(node) - node_offset));
}

// The lower bound holds the key when the key is not less than its own.
template <typename Key>
static const tree_node* find_node(const rb_tree& tree, const Key& key, size_t node_offset, size_t key_offset)
{
	const tree_node* candidate = find_lower_bound(
		tree.header, [&](const tree_node* x) { return key_of<Key>(x, node_offset, key_offset) < key; });
	// The header is the end mark and no record, so it must be ruled out before key_of reads
	// through it.
	if (candidate == &tree.header || key < key_of<Key>(candidate, node_offset, key_offset))
		return nullptr;
	return candidate;
}

bool boot_client_mac_less(const tree_node* a, const tree_node* b)
{
	const size_t node = offsetof(boot_client, mac_node), key = offsetof(boot_client, mac);
	return key_of<mac_address>(a, node, key) < key_of<mac_address>(b, node, key);
}

bool boot_client_ip_less(const tree_node* a, const tree_node* b)
{
	const size_t node = offsetof(boot_client, ip_node), key = offsetof(boot_client, address);
	return key_of<ip_address>(a, node, key) < key_of<ip_address>(b, node, key);
}

bool install_client_mac_less(const tree_node* a, const tree_node* b)
{
	const size_t node = offsetof(install_client, mac_node), key = offsetof(install_client, mac);
	return key_of<mac_address>(a, node, key) < key_of<mac_address>(b, node, key);
}

boot_client* find_boot_client_by_mac(const rb_tree& boot_clients_by_mac, const mac_address& mac)
{
	const size_t node = offsetof(boot_client, mac_node);
	const tree_node* found = find_node(boot_clients_by_mac, mac, node, offsetof(boot_client, mac));
	return found ? record_of<boot_client>(found, node) : nullptr;
}

boot_client* find_boot_client_by_ip(const rb_tree& boot_clients_by_ip, const ip_address& address)
{
	const size_t node = offsetof(boot_client, ip_node);
	const tree_node* found = find_node(boot_clients_by_ip, address, node, offsetof(boot_client, address));
	return found ? record_of<boot_client>(found, node) : nullptr;
}

install_client* find_install_client(const rb_tree& install_clients_by_mac, const mac_address& mac)
{
	const size_t node = offsetof(install_client, mac_node);
	const tree_node* found = find_node(install_clients_by_mac, mac, node, offsetof(install_client, mac));
	return found ? record_of<install_client>(found, node) : nullptr;
}
