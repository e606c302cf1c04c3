#pragma once

#include "ip_address.hpp"
#include "mac_address.hpp"
#include "rb_tree.hpp"

struct boot_client;
struct install_client;

// The orders of the three record trees that main owns: boot_clients_by_mac
// and boot_clients_by_ip (boot_client::mac_node and ip_node) and
// install_clients_by_mac (install_client::mac_node). Each is given the two
// embedded nodes.
bool boot_client_mac_less(const tree_node* a, const tree_node* b);
bool boot_client_ip_less(const tree_node* a, const tree_node* b);
bool install_client_mac_less(const tree_node* a, const tree_node* b);

// The record whose key equals the one sought, or null.
boot_client* find_boot_client_by_mac(const rb_tree& boot_clients_by_mac, const mac_address& mac);
boot_client* find_boot_client_by_ip(const rb_tree& boot_clients_by_ip, const ip_address& address);
install_client* find_install_client(const rb_tree& install_clients_by_mac, const mac_address& mac);
