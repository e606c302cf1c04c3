/*
 * Writes strings through escaped_text into a recording buffer and compares the bytes that arrive.
 * Space to ~ pass unchanged except the backslash, and other bytes become \x with two lower-case
 * hex digits.
 */
#include "recording_buffer.hpp"

#include "escaped_text.hpp"
#include "ostream.hpp"
#include "string.hpp"

#include <gtest/gtest.h>

namespace {

TEST(escaped_text, only_printable_ascii_goes_out_as_it_is)
{
	struct escape_case {
		const char* name;
		std::string text;
		std::string written;
	};
	// Text holding a NUL needs an explicit length, as a plain literal would end there.
	const escape_case cases[] = {
		{"an ordinary boot class", "ARM64__boot", "ARM64__boot"},
		{"every printable byte but the backslash", " !~az09", " !~az09"},
		{"nothing", "", ""},
		{"a line end that would start a line of its own", "x\nRebooting device 02:AD:00:00:0E:99\ny",
		 "x\\x0aRebooting device 02:AD:00:00:0E:99\\x0ay"},
		{"escape and carriage return", "\x1b[2J\r", "\\x1b[2J\\x0d"},
		{"the bytes next to the printable range", std::string("\x1f\x7f", 2), "\\x1f\\x7f"},
		{"NUL and the high bytes", std::string("\0\x80\xff", 3), "\\x00\\x80\\xff"},
		{"the backslash, so that an escape reads back", "a\\x0a", "a\\x5cx0a"},
	};
	for (const escape_case& one : cases) {
		SCOPED_TRACE(one.name);
		recording_buffer buffer;
		ostream stream(&buffer);
		string text(one.text.data(), one.text.size());
		stream << escaped_text{text};
		EXPECT_EQ(buffer.joined(), one.written);
		// The stream must report no error, even when there was nothing to write.
		EXPECT_EQ(stream.state, 0u);
	}
}

}
