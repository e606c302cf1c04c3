/*
 * Holds the message type strings to their four-letter texts and checks that they are built early
 * enough in the start-up order. An initialiser placed in the STARTUP_STANDARD_STREAMS step
 * compares one of them before main runs and leaves the result in a flag; the second test only
 * reads that flag.
 */
#include "install_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "startup.hpp"

namespace {

std::string text(const string& value)
{
	return std::string(value.data(), value.size());
}

TEST(message_types, the_eleven_types)
{
	const std::pair<const string*, const char*> types[] = {
		{&message_dscv, "DSCV"}, {&message_offr, "OFFR"}, {&message_yack, "YACK"}, {&message_nack, "NACK"},
		{&message_strt, "STRT"}, {&message_term, "TERM"}, {&message_wtrm, "WTRM"}, {&message_file, "FILE"},
		{&message_retr, "RETR"}, {&message_ping, "PING"}, {&message_pong, "PONG"},
	};
	for (const auto& type : types)
		EXPECT_EQ(text(*type.first), type.second);
}

// The next initialiser in the start-up order already finds the types built.
bool found_by_the_next_initialiser = false;

static_initialiser(STARTUP_STANDARD_STREAMS) void look_up_early()
{
	found_by_the_next_initialiser = message_ping == string("PING");
}

TEST(message_types, built_before_the_later_initialisers)
{
	EXPECT_TRUE(found_by_the_next_initialiser);
}

} // namespace
