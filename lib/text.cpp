/*
 * Searches byte ranges and cuts them into tokens. The multi-byte search hops between occurrences
 * of the needle's first byte and compares the whole needle there; the index form turns a miss into
 * npos. Splitting repeats a token step that resumes after the previous token and searches for the
 * next delimiter.
 */
#include "text.hpp"

#include <string.h>

const char* find_byte(const char* first, size_t count, char byte)
{
	if (count == 0)
		return nullptr;
	return static_cast<const char*>(memchr(first, byte, count));
}

const char* search_range(const char* first, const char* last, const char* needle, size_t needle_length)
{
	if (needle_length == 0)
		return first;
	const char* start = first;
	while (static_cast<size_t>(last - start) >= needle_length) {
		// Starts without room for the whole needle are left out, so memcmp stays inside the range:
		// 5 bytes left and a needle of 2 give 4 starts.
		const char* candidate =
			find_byte(start, static_cast<size_t>(last - start) - needle_length + 1, needle[0]);
		if (!candidate)
			return last;
		if (memcmp(candidate, needle, needle_length) == 0)
			return candidate;
		start = candidate + 1;
	}
	return last;
}

size_t find(const char* data, size_t length, const char* needle, size_t position, size_t needle_length)
{
	if (position > length)
		return string::npos;
	if (needle_length == 0)
		return position;
	const char* last = data + length;
	const char* found = search_range(data + position, last, needle, needle_length);
	return found == last ? string::npos : static_cast<size_t>(found - data);
}

size_t rfind(const char* data, size_t length, char byte, size_t position)
{
	if (length == 0)
		return string::npos;
	// The index is unsigned, so the loop ends at 0 instead of testing for a negative value.
	for (size_t index = position < length - 1 ? position : length - 1;; --index) {
		if (data[index] == byte)
			return index;
		if (index == 0)
			return string::npos;
	}
}

bool next_token(const char* data, size_t length, const char* delimiter, size_t delimiter_length, slice& state)
{
	size_t start = 0;
	if (state.pointer) {
		size_t previous = static_cast<size_t>(state.pointer - data);
		if (previous >= length)
			return false;
		start = previous + state.length + delimiter_length;
	}
	// With "," as delimiter, "a," gives no empty last token (it resumes at 2, the length), but
	// "a,,b" gives an empty middle one.
	if (start >= length)
		return false;
	size_t found = find(data, length, delimiter, start, delimiter_length);
	state.pointer = data + start;
	state.length = (found == string::npos ? length : found) - start;
	return true;
}

vector<slice> split(slice text, const char* delimiter, size_t delimiter_length, size_t max_parts)
{
	vector<slice> parts;
	slice token = {nullptr, 0};
	while (next_token(text.pointer, text.length, delimiter, delimiter_length, token)) {
		// A limit of 0 never matches here; a limit of 2 cuts "a,b,c" into "a" and "b,c".
		if (parts.size() + 1 == max_parts) {
			uint32_t start = static_cast<uint32_t>(token.pointer - text.pointer);
			parts.push_back(slice{token.pointer, text.length - start});
			break;
		}
		parts.push_back(token);
	}
	if (parts.empty())
		parts.push_back(text);
	return parts;
}

string text_after_last(const string& text, char separator)
{
	size_t position = text.rfind(separator);
	return position == string::npos ? text : text.substr(position + 1);
}
