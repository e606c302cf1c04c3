/*
 * Writes the text in one scan, sending each stretch of plain bytes with a single write and each
 * other byte as a four-character escape.
 */
#include "escaped_text.hpp"

#include "ostream.hpp"
#include "string.hpp"

static bool goes_out_as_it_is(unsigned char byte)
{
	return byte >= ' ' && byte <= '~' && byte != '\\';
}

ostream& operator<<(ostream& stream, const escaped_text& escaped)
{
	static const char hex_digits[] = "0123456789abcdef";
	const char* bytes = escaped.text.data();
	size_t length = escaped.text.length();
	// Runs of plain bytes go out whole, between the escapes.
	size_t run_start = 0;
	for (size_t index = 0; index < length; ++index) {
		// Unsigned, so that byte 0xE9 gives the table indexes 14 and 9 and goes out as \xe9; a
		// negative char would index before the table.
		unsigned char byte = static_cast<unsigned char>(bytes[index]);
		if (goes_out_as_it_is(byte))
			continue;
		stream.write(bytes + run_start, static_cast<int>(index - run_start));
		const char escape[4] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 15]};
		stream.write(escape, sizeof escape);
		run_start = index + 1;
	}
	return stream.write(bytes + run_start, static_cast<int>(length - run_start));
}
