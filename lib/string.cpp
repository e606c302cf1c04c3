/*
 * Implements a string whose single pointer leads to a block holding the length, the bytes and a
 * closing NUL. Strings without content can share one static empty block, which must never be
 * written or freed. Changes to an existing string go through reserve, which swaps in a larger
 * private block, and memory comes from the mem_ops hooks. Comparison, searching and decimal
 * formatting build on the same layout.
 */
#include "string.hpp"

#include "fatal.hpp"
#include "mem_ops.hpp"
#include "text.hpp"

#include <stdint.h>
#include <string.h>

const string_block string::empty_block = {0, {0}};

// The most bytes whose block size can be computed: for more, the length
// word, the bytes and the NUL would wrap around past the largest size.
static const size_t largest_length = SIZE_MAX - 12;

// The length word, the bytes and the NUL, rounded up to a multiple of 8.
static size_t block_size_for(size_t count)
{
	// Adding 12 is the 5 bytes of overhead plus 7 for rounding: 3 bytes give 15, cut to 8, an
	// exact fit; 4 bytes give 16.
	return (count + 12) & ~static_cast<size_t>(7);
}

string::string(const char* first, const char* last)
{
	size_t count = static_cast<size_t>(last - first);
	allocateBlock(count);
	memcpy(block->bytes, first, count);
	block->length = count;
	block->bytes[count] = 0;
}

string::string(const char* text, size_t length) : string(text, text + length) {}

string::string(const char* text) : string(text, text + strlen(text)) {}

string::string(size_t count, char byte)
{
	allocateBlock(count);
	memset(block->bytes, byte, count);
	block->length = count;
	block->bytes[count] = 0;
}

string::string(const string& other) : string(other.data(), other.data() + other.length()) {}

string::string(string&& other) : block(other.block)
{
	mem_ops.on_move(this, &other);
	// The block now belongs to this string; the cast only fits the pointer type, as release
	// recognises the shared block and leaves it alone.
	other.block = const_cast<string_block*>(&empty_block);
}

string::~string()
{
	release();
}

void string::release()
{
	if (!on_empty_block())
		mem_ops.free(this, block);
}

// Overwrites the block pointer without releasing an earlier block, so it suits constructors;
// existing strings grow through reserve.
void string::allocateBlock(size_t count)
{
	if (count > largest_length)
		fatal("string::allocateBlock out of memory");
	block = static_cast<string_block*>(mem_ops.malloc(this, block_size_for(count)));
	if (!block)
		fatal("string::allocateBlock out of memory");
	block->length = 0;
	block->bytes[0] = 0;
}

string& string::operator=(const string& other)
{
	if (&other != this)
		assign(other);
	return *this;
}

// No test for self-assignment: a string moved into itself ends up empty.
string& string::operator=(string&& other)
{
	mem_ops.on_move(this, &other);
	release();
	block = other.block;
	other.block = const_cast<string_block*>(&empty_block);
	return *this;
}

string& string::operator=(const char* text)
{
	assign(text);
	return *this;
}

void string::assign(const char* first, const char* last)
{
	size_t count = static_cast<size_t>(last - first);
	reserve(count);
	memcpy(block->bytes, first, count);
	block->length = count;
	block->bytes[count] = 0;
}

void string::assign(const string& other)
{
	assign(other.data(), other.data() + other.length());
}

void string::assign(const char* text, size_t length)
{
	assign(text, text + length);
}

void string::assign(const char* text)
{
	assign(text, text + strlen(text));
}

void string::append(const char* first, const char* last)
{
	// An empty range returns before reserve, so a string on the shared block stays there.
	if (first == last)
		return;
	size_t count = static_cast<size_t>(last - first);
	size_t length = block->length;
	reserve(length + count);
	memcpy(block->bytes + length, first, count);
	block->length = length + count;
	block->bytes[length + count] = 0;
}

void string::append(const string& other)
{
	append(other.data(), other.data() + other.length());
}

// Growth is exact, never doubling, but never below room for 15 bytes.
void string::reserve(size_t count)
{
	// The shared block never qualifies, even for a count of 0, because callers write into the
	// block afterwards.
	if (!on_empty_block() && capacity() >= count)
		return;
	if (count > largest_length)
		fatal("string::reserve out of memory");
	// A count of 3 is raised to 15 and asks for 24 bytes; a count of 20 asks for 32.
	string_block* grown = static_cast<string_block*>(mem_ops.malloc(this, block_size_for(count < 15 ? 15 : count)));
	if (!grown)
		fatal("string::reserve out of memory");
	// One copy takes the length word, the bytes and the NUL; it must precede release, which may
	// free the source.
	memcpy(grown, block, sizeof(block->length) + block->length + 1);
	release();
	block = grown;
}

size_t string::capacity() const
{
	if (on_empty_block())
		return 0;
	return mem_ops.usable_size(const_cast<string*>(this), block) - 5;
}

string string::substr(size_t position, size_t count) const
{
	size_t length = block->length;
	if (position > length)
		position = length;
	// Comparing with what remains avoids a sum that could wrap. In "hello", position 3 and count
	// 10 give "lo"; a position past the end gives an empty string.
	if (count > length - position)
		count = length - position;
	return string(block->bytes + position, count);
}

// Bytes compare as signed, so 0x80 (-128) sorts before 'A' (65), unlike with memcmp. When one
// range is a prefix of the other, the shorter comes first: "ab" before "abc". The order of
// string-keyed trees rests on this.
int compare_ranges(const char* a, size_t a_length, const char* b, size_t b_length)
{
	size_t common = a_length < b_length ? a_length : b_length;
	for (size_t index = 0; index < common; ++index) {
		signed char a_byte = static_cast<signed char>(a[index]);
		signed char b_byte = static_cast<signed char>(b[index]);
		if (a_byte != b_byte)
			return a_byte < b_byte ? -1 : 1;
	}
	if (a_length == b_length)
		return 0;
	return a_length < b_length ? -1 : 1;
}

int string::compare(const char* text, size_t length) const
{
	return compare_ranges(block->bytes, block->length, text, length);
}

int string::compare(const char* text) const
{
	return compare(text, strlen(text));
}

bool operator==(const string& a, const string& b)
{
	return a.length() == b.length() && a.compare(b.data(), b.length()) == 0;
}

bool operator==(const string& a, const char* b)
{
	// The text ends at its first NUL, so a string with a NUL inside equals no such text.
	return a.compare(b) == 0;
}

bool operator==(const char* a, const string& b)
{
	return b.compare(a) == 0;
}

bool operator<(const string& a, const string& b)
{
	return a.compare(b.data(), b.length()) < 0;
}

size_t string::find(const char* needle, size_t position) const
{
	// The leading colons reach the free function, which the member of the same name would hide.
	return ::find(data(), length(), needle, position, strlen(needle));
}

size_t string::rfind(char byte, size_t position) const
{
	return ::rfind(data(), length(), byte, position);
}

string format_decimal(bool negative, uint64_t magnitude)
{
	// Room for the 20 digits of the largest 64-bit value and a sign; digits are filled in from the
	// end backwards.
	char buffer[21];
	char* first = buffer + sizeof(buffer);
	// 64-bit division only while the magnitude needs it.
	while (magnitude > 0xFFFFFFFFu) {
		*--first = static_cast<char>('0' + magnitude % 10);
		// For 4294967296 one such division writes '6' and leaves 429496729 to the 32-bit loop.
		magnitude /= 10;
	}
	for (uint32_t low = static_cast<uint32_t>(magnitude); low; low /= 10)
		*--first = static_cast<char>('0' + low % 10);
	// A zero magnitude is the single digit, also with the flag set: "-" alone
	// would be no number.
	if (first == buffer + sizeof(buffer))
		*--first = '0';
	else if (negative)
		*--first = '-';
	return string(first, buffer + sizeof(buffer));
}

string to_string(int64_t value)
{
	// Negating as unsigned also covers the smallest value, whose magnitude 2^63 does not fit in
	// int64_t.
	uint64_t magnitude = static_cast<uint64_t>(value);
	if (value < 0)
		magnitude = 0 - magnitude;
	return format_decimal(value < 0, magnitude);
}

string to_string(int value)
{
	return to_string(static_cast<int64_t>(value));
}
