/*
 * Checks how ip_address parses text, prints it, steps and compares, mostly by tables of texts and
 * expected results. address_of turns a C string into an address and text_of turns the value back
 * into dotted text. The value is stored in network byte order, but += and < work on the host-order
 * number, so a step carries from one dotted part into the next.
 */
#include "ip_address.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

namespace {

std::string text_of(const ip_address& address)
{
	string text = address.to_string();
	return std::string(text.data(), text.size());
}

ip_address address_of(const char* text)
{
	ip_address address{0};
	EXPECT_TRUE(address.parse(text)) << text;
	return address;
}

// With fewer than four numbers, the last one fills the last byte and the gap is zero: "10.5" gives
// 10.0.0.5.
TEST(ip_address, worked_results)
{
	struct row {
		// A std::string because the last row holds 10 bytes with a NUL after the seventh; parse is
		// given all 10.
		std::string text;
		const char* result;
	};
	// clang-format off
	const row rows[] = {
		{"1.2.3.4", "1.2.3.4"},
		{"10.5", "10.0.0.5"},
		{"127.1", "127.0.0.1"},
		{"192.168.1", "192.168.0.1"},
		{"0.0", "0.0.0.0"},
		{"255.255.255.255", "255.255.255.255"},
		{std::string("1.2.3.4\0" "99", 10), "1.2.3.4"},
	};
	// clang-format on
	for (const row& r : rows) {
		ip_address address{0x01020304};
		EXPECT_TRUE(address.parse(r.text.data(), r.text.size())) << r.text;
		EXPECT_EQ(r.result, text_of(address)) << r.text;
	}
	// Network byte order: the first number is the lowest-addressed byte.
	ip_address address = address_of("10.0.0.5");
	EXPECT_EQ(10, reinterpret_cast<const uint8_t*>(&address.value)[0]);
	EXPECT_EQ(htonl(0x0A000005), address.value);
}

TEST(ip_address, texts_that_fail_leave_the_address_or_zero_it)
{
	const char* const texts[] = {"10",   "01.2", "00.1", "1.0256", "256.1",    "1.2.3.256", "1.2.3.4.5",
				     "1..2", "1.2.", ".1",   "1.2x",   "1.2.3.4x", ""};
	for (const char* text : texts) {
		ip_address address{0x01020304};
		// The two forms differ on failure: with a length the address keeps its value, without one
		// it becomes 0.
		EXPECT_FALSE(address.parse(text, strlen(text))) << text;
		EXPECT_EQ(0x01020304u, address.value) << "untouched after " << text;
		EXPECT_FALSE(address.parse(text)) << text;
		EXPECT_EQ(0u, address.value) << "zeroed after " << text;
	}
	ip_address address{0x01020304};
	EXPECT_FALSE(address.parse(nullptr, 4));
	// clang-format off
	EXPECT_FALSE(address.parse("1.\0" "2", 4)); // a NUL directly after a '.'
	EXPECT_TRUE(address.parse("1.2\0" "3", 4)); // a NUL ends the text
	// clang-format on
	EXPECT_EQ("1.0.0.2", text_of(address));
}

TEST(ip_address, arithmetic_and_order_in_host_order)
{
	struct row {
		const char* start;
		int step;
		const char* result;
	};
	const row rows[] = {{"10.0.0.255", 1, "10.0.1.0"},
			    {"255.255.255.255", 1, "0.0.0.0"},
			    {"10.0.1.0", -1, "10.0.0.255"},
			    {"0.0.0.0", -1, "255.255.255.255"},
			    {"10.0.0.1", 256, "10.0.1.1"}};
	for (const row& r : rows) {
		ip_address address = address_of(r.start);
		EXPECT_EQ(&address, &(address += r.step));
		EXPECT_EQ(r.result, text_of(address)) << r.start << " + " << r.step;
	}
	// Compared as stored on a little-endian machine, these would be 0xFFFFFF09 and 0x0000000A, and
	// the order would come out reversed.
	EXPECT_TRUE(address_of("9.255.255.255") < address_of("10.0.0.0"));
	EXPECT_FALSE(address_of("10.0.0.0") < address_of("9.255.255.255"));
	EXPECT_TRUE(address_of("10.0.0.1") < address_of("10.0.0.2"));
	EXPECT_FALSE(address_of("10.0.0.2") < address_of("10.0.0.2"));
}

} // namespace
