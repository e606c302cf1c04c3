/*
 * Fills trees of client records through insert_unique, then checks the lookup functions, the order
 * of the nodes and the refusal of an equal key. The tree nodes lie inside the records, so the
 * trees own nothing: a vector of owners, a local variable or a final free decides how long a
 * record lives. A tree needs set_empty before its first insert, and a record needs its key before
 * its node is linked, because the ordering works from the node alone.
 */
#include "record_trees.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "bootp.hpp"
#include "install.hpp"

namespace {

mac_address mac(const char* text)
{
	mac_address parsed;
	EXPECT_TRUE(parsed.parse(text)) << text;
	return parsed;
}

ip_address ip(const char* text)
{
	ip_address parsed;
	EXPECT_TRUE(parsed.parse(text)) << text;
	return parsed;
}

struct boot_clients {
	rb_tree by_mac;
	rb_tree by_ip;
	// Owning pointers keep a record at a fixed address while the vector grows; the nodes linked
	// into both trees depend on that.
	std::vector<std::unique_ptr<boot_client>> records;

	boot_clients()
	{
		by_mac.set_empty();
		by_ip.set_empty();
	}

	boot_client* add(const char* mac_text, const char* ip_text = nullptr)
	{
		records.emplace_back(new boot_client);
		boot_client* client = records.back().get();
		// Gives the whole record known bytes before the keys go in. The cast to void* states that
		// overwriting a class object bytewise is intended.
		memset(static_cast<void*>(client), 0, sizeof *client);
		client->mac = mac(mac_text);
		EXPECT_TRUE(by_mac.insert_unique(boot_client_mac_less, &client->mac_node).inserted);
		// Without an address the record stays out of by_ip, so it can be found by MAC alone.
		if (ip_text) {
			client->address = ip(ip_text);
			EXPECT_TRUE(by_ip.insert_unique(boot_client_ip_less, &client->ip_node).inserted);
		}
		return client;
	}
};

TEST(record_trees, boot_clients_are_found_by_mac_and_by_address)
{
	boot_clients clients;
	// Bytes order unsigned: 80:... comes after 7F:...
	boot_client* high = clients.add("80:00:00:00:00:00", "10.0.0.2");
	boot_client* low = clients.add("7F:FF:FF:FF:FF:FF", "9.255.255.255");
	boot_client* middle = clients.add("7F:FF:FF:FF:FF:FE");
	boot_client* last = clients.add("FF:FF:FF:FF:FF:FF", "10.0.1.0");

	EXPECT_EQ(find_boot_client_by_mac(clients.by_mac, mac("80:00:00:00:00:00")), high);
	EXPECT_EQ(find_boot_client_by_mac(clients.by_mac, mac("7F:FF:FF:FF:FF:FF")), low);
	EXPECT_EQ(find_boot_client_by_mac(clients.by_mac, mac("7F:FF:FF:FF:FF:FE")), middle);
	EXPECT_EQ(find_boot_client_by_mac(clients.by_mac, mac("FF:FF:FF:FF:FF:FF")), last);
	EXPECT_EQ(find_boot_client_by_mac(clients.by_mac, mac("7F:FF:FF:FF:FF:FD")), nullptr);
	EXPECT_EQ(find_boot_client_by_mac(clients.by_mac, mac("80:00:00:00:00:01")), nullptr);

	EXPECT_EQ(find_boot_client_by_ip(clients.by_ip, ip("10.0.0.2")), high);
	EXPECT_EQ(find_boot_client_by_ip(clients.by_ip, ip("9.255.255.255")), low);
	EXPECT_EQ(find_boot_client_by_ip(clients.by_ip, ip("10.0.1.0")), last);
	EXPECT_EQ(find_boot_client_by_ip(clients.by_ip, ip("10.0.0.3")), nullptr);
	EXPECT_EQ(find_boot_client_by_ip(clients.by_ip, ip("10.0.0.1")), nullptr);
}

TEST(record_trees, orders_follow_the_keys)
{
	boot_clients clients;
	const char* macs[] = {"00:00:00:00:00:05", "00:00:00:00:00:01", "10:00:00:00:00:00", "00:00:00:00:01:00"};
	const char* ips[] = {"10.0.0.5", "10.0.0.200", "9.0.0.1", "10.0.1.1"};
	for (size_t i = 0; i < 4; ++i)
		clients.add(macs[i], ips[i]);

	// Host-order numbers for the addresses, first to last byte for the MACs.
	const size_t mac_order[] = {1, 0, 3, 2};
	const size_t ip_order[] = {2, 0, 1, 3};
	// The walk starts at end() and goes backwards, so the first step must land on the largest key:
	// rank 3, which is record 2 (10:00:...) for the MACs and record 3 for the addresses.
	tree_node* mac_position = clients.by_mac.end();
	tree_node* ip_position = clients.by_ip.end();
	for (size_t rank = 4; rank-- > 0;) {
		tree::predecessor(mac_position);
		tree::predecessor(ip_position);
		EXPECT_EQ(mac_position, &clients.records[mac_order[rank]]->mac_node) << rank;
		EXPECT_EQ(ip_position, &clients.records[ip_order[rank]]->ip_node) << rank;
	}
}

TEST(record_trees, an_equal_key_is_refused)
{
	boot_clients clients;
	boot_client* first = clients.add("02:00:00:00:00:01");
	boot_client twin;
	memset(static_cast<void*>(&twin), 0, sizeof twin);
	twin.mac = mac("02:00:00:00:00:01");
	tree_insert_result result = clients.by_mac.insert_unique(boot_client_mac_less, &twin.mac_node);
	EXPECT_FALSE(result.inserted);
	// A refused insert hands back the node that already holds the key. The twin was not linked, so
	// it can go out of scope before the tree does.
	EXPECT_EQ(result.node, &first->mac_node);
}

TEST(record_trees, install_clients_are_found_by_mac)
{
	rb_tree tree;
	tree.set_empty();
	std::vector<install_client*> records;
	for (const char* text : {"02:00:00:00:00:03", "02:00:00:00:00:01", "02:00:00:00:00:02"}) {
		// calloc supplies a zeroed record, and the matching free comes after the last lookup
		// because the tree still points into it.
		install_client* client = static_cast<install_client*>(calloc(1, sizeof(install_client)));
		client->mac = mac(text);
		EXPECT_TRUE(tree.insert_unique(install_client_mac_less, &client->mac_node).inserted);
		records.push_back(client);
	}
	EXPECT_EQ(find_install_client(tree, mac("02:00:00:00:00:01")), records[1]);
	EXPECT_EQ(find_install_client(tree, mac("02:00:00:00:00:03")), records[0]);
	EXPECT_EQ(find_install_client(tree, mac("02:00:00:00:00:04")), nullptr);
	rb_tree empty;
	empty.set_empty();
	EXPECT_EQ(find_install_client(empty, mac("02:00:00:00:00:01")), nullptr);
	for (install_client* client : records)
		free(client);
}

} // namespace
