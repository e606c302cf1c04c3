/*
 * Runs texts through both parse overloads of mac_address and compares the result in its upper-case
 * colon form. Helpers preset an address with a known byte, so a test can tell written, untouched
 * and zeroed bytes apart. Later cases cover where a text ends, the byte order used by compare, the
 * broadcast constant, and output through a stream into a pipe.
 */
#include "mac_address.hpp"

#include "fd_outbuf.hpp"
#include "ip_address.hpp"
#include "ostream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string text_of(const mac_address& address)
{
	string text = address.to_string();
	return std::string(text.data(), text.size());
}

mac_address filled(uint8_t byte)
{
	mac_address address;
	memset(address.bytes, byte, 6);
	return address;
}

TEST(mac_address, worked_results)
{
	// Two groups of up to six digits fill three bytes each, three groups two bytes each. A group
	// is cut into pairs from the left, an odd last digit stands alone, and zeros fill up in front:
	// "123:456" gives 00 12 03 and 00 45 06.
	struct row {
		const char* text;
		const char* result;
	};
	const row rows[] = {
		{"00:11:22:33:44:55", "00:11:22:33:44:55"},
		{"00-11-22-33-44-55", "00:11:22:33:44:55"},
		{"001122334455", "00:11:22:33:44:55"},
		{"0011.2233.4455", "00:11:22:33:44:55"},
		{"aabbccddeeff", "AA:BB:CC:DD:EE:FF"},
		{"AA-BB-CC-DD-EE-FF", "AA:BB:CC:DD:EE:FF"},
		{"1:2:3:4:5:6", "01:02:03:04:05:06"},
		{"1-2-3-4-5-6", "01:02:03:04:05:06"},
		{"1.2.3.4.5.6", "01:02:03:04:05:06"},
		{"12.34.56.78.9a.bc", "12:34:56:78:9A:BC"},
		{"123456.789abc", "12:34:56:78:9A:BC"},
		{"1234.5678.9ABC", "12:34:56:78:9A:BC"},
		{"12345678:9abc", "12:34:56:78:9A:BC"},
		{"1:2", "00:00:01:00:00:02"},
		{"12:34", "00:00:12:00:00:34"},
		{"123:456", "00:12:03:00:45:06"},
		{"1:2:3", "00:01:00:02:00:03"},
		{"123-456-789", "12:03:45:06:78:09"},
		{"123:4567:89", "12:03:45:67:00:89"},
		{"1234:56:789a", "12:34:00:56:78:9A"},
		{"12345678901", "12:34:56:78:90:01"},
		{"0:0:0:0:0:0", "00:00:00:00:00:00"},
		// ':' and '-' alike for every group count
		{"1-2", "00:00:01:00:00:02"},
		{"123-4567-89", "12:03:45:67:00:89"},
	};
	for (const row& r : rows) {
		// The preset shows padding that parse forgot to write: "1:2" would keep EE where zeros
		// belong.
		mac_address address = filled(0xEE);
		EXPECT_TRUE(address.parse(r.text, strlen(r.text))) << r.text;
		EXPECT_EQ(r.result, text_of(address)) << r.text;
		mac_address from_text = filled(0xEE);
		EXPECT_TRUE(from_text.parse(r.text)) << r.text;
		EXPECT_EQ(r.result, text_of(from_text)) << r.text;
	}
	mac_address zero = filled(0xEE);
	zero.parse("0:0:0:0:0:0");
	EXPECT_TRUE(zero.is_zero());
}

TEST(mac_address, texts_that_fail_leave_the_address_or_zero_it)
{
	const char* const texts[] = {"",
				     ":11",
				     "11:",
				     "11::22",
				     "11:22-33",
				     "12/34",
				     "g1:22",
				     "11:22:33:44:55:66:77",
				     "1:2:3:4",
				     "1:2:3:4:5",
				     "12:34:56:78:9a",
				     "1234567890",
				     "1234567890123",
				     "1:23456789AB",
				     "1.2.3",
				     "12.34.56",
				     "0011.2233.44",
				     "123.45.67.89.ab.cd",
				     "1234567.89abc"};
	for (const char* text : texts) {
		// The overloads differ on failure: with a length the address stays as it was, without one
		// it becomes zero. The length form has to run first, while the preset is still there to
		// compare with.
		mac_address address = filled(0xEE);
		EXPECT_FALSE(address.parse(text, strlen(text))) << text;
		EXPECT_EQ("EE:EE:EE:EE:EE:EE", text_of(address)) << "untouched after " << text;
		EXPECT_FALSE(address.parse(text)) << text;
		EXPECT_TRUE(address.is_zero()) << "zeroed after " << text;
	}
}

TEST(mac_address, text_ends_at_the_length_or_a_nul)
{
	const char with_nul[] = "11:22:33:44:55:66\0:77";
	mac_address address = filled(0);
	// The length passed is 21, but the NUL after 17 characters ends the text, so ":77" does not
	// make it fail.
	EXPECT_TRUE(address.parse(with_nul, sizeof with_nul - 1));
	EXPECT_EQ("11:22:33:44:55:66", text_of(address));
	// Length 11 cuts off the last digit, which leaves a lone 5 for the last byte.
	EXPECT_TRUE(address.parse("001122334455", 11));
	EXPECT_EQ("00:11:22:33:44:05", text_of(address));
}

TEST(mac_address, compares_bytes_unsigned)
{
	mac_address high, low, same;
	// As signed characters 0x80 would be -128 and sort below 0x7F, turning these results round.
	ASSERT_TRUE(high.parse("80:00:00:00:00:00"));
	ASSERT_TRUE(low.parse("7F:FF:FF:FF:FF:FF"));
	ASSERT_TRUE(same.parse("80-00-00-00-00-00"));
	EXPECT_EQ(1, mac_address::compare(high, low));
	EXPECT_EQ(-1, mac_address::compare(low, high));
	EXPECT_EQ(0, mac_address::compare(high, same));
	EXPECT_TRUE(low < high);
	EXPECT_FALSE(high < low);
	EXPECT_FALSE(high < same);
}

TEST(mac_address, broadcast_is_set_before_main)
{
	EXPECT_EQ("FF:FF:FF:FF:FF:FF", text_of(mac_broadcast));
}

// Both address types write their text form to a stream as one item.
TEST(address_output, mac_and_ip_addresses_on_a_stream)
{
	int fds[2];
	ASSERT_EQ(0, pipe(fds));
	fd_outbuf* buffer = new fd_outbuf(fds[1]);
	{
		ostream out(buffer);
		mac_address mac;
		ip_address ip;
		ASSERT_TRUE(mac.parse("a-b-c-d-e-f"));
		ASSERT_TRUE(ip.parse("192.168.88.1"));
		out << "mac " << mac << " ip " << ip << endl;
	}
	delete buffer;
	// With the write end closed, read returns 0 instead of blocking if nothing was written.
	close(fds[1]);
	char text[64] = {};
	ssize_t got = read(fds[0], text, sizeof text - 1);
	close(fds[0]);
	// A failed read gives -1, which as a string length would become a huge number.
	EXPECT_EQ(std::string("mac 0A:0B:0C:0D:0E:0F ip 192.168.88.1\n"), std::string(text, got > 0 ? got : 0));
}

} // namespace
