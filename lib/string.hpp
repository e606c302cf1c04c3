#pragma once

#include "forward.hpp"

#include <stddef.h>
#include <stdint.h>

// A block: the length, the bytes, one NUL. The bytes run on past the declared
// array; only the shared empty block is exactly this size.
struct string_block {
	uint32_t length;
	char bytes[1];
};

// Byte string that owns its block exclusively. Default-constructed and
// moved-from strings share one static empty block; every other string has a
// block of its own, whose capacity is the allocator's usable size less the
// length word and the NUL.
class string {
public:
	static constexpr size_t npos = 0xFFFFFFFF;

	constexpr string() : block(const_cast<string_block*>(&empty_block)) {}
	string(const char* first, const char* last);
	string(const char* text, size_t length);
	string(const char* text);
	string(size_t count, char byte);
	string(const string& other);
	string(string&& other);
	~string();

	string& operator=(const string& other);
	string& operator=(string&& other);
	string& operator=(const char* text);

	void assign(const char* first, const char* last);
	void assign(const string& other);
	void assign(const char* text, size_t length);
	void assign(const char* text);
	void append(const char* first, const char* last);
	void append(const string& other);
	void reserve(size_t count);
	size_t capacity() const;

	size_t length() const { return block->length; }
	size_t size() const { return block->length; }
	bool empty() const { return block->length == 0; }
	const char* data() const { return block->bytes; }
	const char* c_str() const { return block->bytes; }
	const char* begin() const { return block->bytes; }
	const char* end() const { return block->bytes + block->length; }
	char operator[](size_t index) const { return block->bytes[index]; }

	string substr(size_t position, size_t count = npos) const;
	int compare(const char* text, size_t length) const;
	int compare(const char* text) const;

	size_t find(const char* needle, size_t position = 0) const;
	size_t rfind(char byte, size_t position = npos) const;

	static const string_block empty_block;

private:
	// Camel case on purpose: its out-of-memory message names it so.
	void allocateBlock(size_t count);
	bool on_empty_block() const { return block == &empty_block; }
	void release();

	string_block* block;
};

// Three-way comparison of two byte ranges, bytes taken as signed 8-bit values;
// a shorter range that is a prefix of the other is the smaller.
int compare_ranges(const char* a, size_t a_length, const char* b, size_t b_length);

bool operator==(const string& a, const string& b);
bool operator==(const string& a, const char* b);
bool operator==(const char* a, const string& b);
bool operator<(const string& a, const string& b);

string format_decimal(bool negative, uint64_t magnitude);
string to_string(int64_t value);
string to_string(int value);
