#include "interface.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

ip_address address(const char* text)
{
	ip_address parsed;
	EXPECT_TRUE(parsed.parse(text)) << text;
	return parsed;
}

std::string text(ip_address value)
{
	string formatted = value.to_string();
	return std::string(formatted.data(), formatted.size());
}

TEST(next_host_address, steps_through_the_hosts_and_wraps)
{
	const struct {
		const char* from;
		const char* netmask;
		const char* next;
		// clang-format off
	} cases[] = {
		{"192.168.88.1", "255.255.255.0", "192.168.88.2"},
		{"192.168.88.253", "255.255.255.0", "192.168.88.254"},
		{"192.168.88.254", "255.255.255.0", "192.168.88.1"},   // last host back to the first
		{"192.168.88.255", "255.255.255.0", "192.168.88.1"},   // the broadcast address too
		{"10.0.0.0", "255.0.0.0", "10.0.0.1"},                 // the network address
		{"10.0.0.255", "255.255.0.0", "10.0.1.0"},             // carries into the next byte
		{"10.0.0.1", "255.255.255.254", "10.0.0.1"},           // a /31: the address itself
		{"10.0.0.1", "255.255.255.255", "10.0.0.2"},           // a /32: outside the subnet
		{"255.255.255.254", "0.0.0.0", "0.0.0.1"},             // no mask: the top wraps to the bottom
	};
	// clang-format on
	for (const auto& row : cases)
		EXPECT_EQ(text(next_host_address(address(row.from), address(row.netmask))), row.next)
			<< row.from << " / " << row.netmask;
}

} // namespace
