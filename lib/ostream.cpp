/*
 * Formats items and passes them to the stream buffer. The operators for text and numbers turn a
 * value into characters that end in write_padded, which applies the width and resets it; put and
 * write go to the buffer without padding. A failure sets badbit, and output is then skipped until
 * the state is cleared.
 */
#include "ostream.hpp"

#include "streambuf.hpp"
#include "string.hpp"

#include <stdio.h>
#include <string.h>

ostream::ostream(streambuf* buffer)
{
	init(buffer);
}

ostream::~ostream() {}

ostream& ostream::put(char c)
{
	// Testing state first also keeps a null rdbuf from being used, since init marks a stream
	// without a buffer bad.
	if (state == 0 && rdbuf->sputc(c) == -1)
		setstate(badbit);
	return *this;
}

ostream& ostream::write(const char* p, int n)
{
	if (state != 0)
		return *this;
	while (n > 0) {
		int taken = rdbuf->xsputn(p, n);
		// The buffer may take part of the bytes, and the loop offers the rest. Taking none counts
		// as failure; otherwise the loop would never end.
		if (taken <= 0) {
			setstate(badbit);
			break;
		}
		p += taken;
		n -= taken;
	}
	return *this;
}

ostream& ostream::flush()
{
	if (state == 0 && rdbuf->sync() == -1)
		setstate(badbit);
	return *this;
}

ostream& ostream::write_padded(const char* p, int n)
{
	// Saved before the reset below, because this item still needs its own alignment and width.
	uint32_t item_flags = flags;
	uint32_t item_width = min_width;
	// The reset happens for every item, padded or not, good stream or not.
	setf(right, adjustfield);
	min_width = 0;
	if (static_cast<uint32_t>(n) >= item_width)
		return write(p, n);
	// Width 5 with the text 42 gives three fill characters. Longer text went out whole above, so
	// the unsigned difference cannot wrap.
	string pad(item_width - n, fill);
	if (item_flags & left) {
		write(p, n);
		write(pad.data(), static_cast<int>(pad.length()));
	} else {
		write(pad.data(), static_cast<int>(pad.length()));
		write(p, n);
	}
	return *this;
}

ostream& ostream::print(const char* p, int n)
{
	return write_padded(p, n);
}

ostream& operator<<(ostream& stream, const char* text)
{
	if (!text)
		return stream.write_padded("(null)", 6);
	return stream.write_padded(text, static_cast<int>(strlen(text)));
}

static unsigned number_base(const ostream& stream)
{
	// Octal is tested first and wins if both bits are set; with neither, the base is 10.
	if (stream.flags & ios::oct)
		return 8;
	if (stream.flags & ios::hex)
		return 16;
	return 10;
}

ostream& operator<<(ostream& stream, int value)
{
	// Other bases show the bits of a negative value: -1 in hexadecimal is ffffffff.
	if (number_base(stream) != 10)
		return stream << static_cast<unsigned>(value);
	char digits[16];
	snprintf(digits, sizeof digits, "%d", value);
	return stream << static_cast<const char*>(digits);
}

// The base prefix is an item of its own: a pending width pads the prefix,
// and the digits follow unpadded.
ostream& operator<<(ostream& stream, unsigned value)
{
	// Octal needs the most room: 11 digits for the largest value, and the NUL.
	char digits[16];
	switch (number_base(stream)) {
	case 8:
		if (stream.flags & ios::showbase)
			stream << "0";
		snprintf(digits, sizeof digits, "%o", value);
		break;
	case 16:
		if (stream.flags & ios::showbase)
			stream << "0x";
		snprintf(digits, sizeof digits, "%x", value);
		break;
	default:
		snprintf(digits, sizeof digits, "%u", value);
		break;
	}
	return stream << static_cast<const char*>(digits);
}

ostream& operator<<(ostream& stream, const string& text)
{
	return stream.print(text.data(), static_cast<int>(text.length()));
}

ostream& operator<<(ostream& stream, manipulator apply)
{
	return apply(stream);
}

ostream& endl(ostream& stream)
{
	// put does not touch the width, so a pending one stays for the next item.
	stream.put('\n');
	return stream.flush();
}
