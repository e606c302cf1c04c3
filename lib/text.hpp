#pragma once

#include "slice.hpp"
#include "string.hpp"
#include "vector.hpp"

#include <stddef.h>

// Byte searches, token walks and splitting over plain byte ranges. Positions
// are byte indexes; string::npos (all bits set) means "not found".

const char* find_byte(const char* first, size_t count, char byte);
const char* search_range(const char* first, const char* last, const char* needle, size_t needle_length);
size_t find(const char* data, size_t length, const char* needle, size_t position, size_t needle_length);
size_t rfind(const char* data, size_t length, char byte, size_t position);

// The text after the last `separator` of the text; the whole text when it
// has none.
string text_after_last(const string& text, char separator);

// The state is {null, 0} before the first token and the last token found
// afterwards.
bool next_token(const char* data, size_t length, const char* delimiter, size_t delimiter_length, slice& state);

// The parts are views into the text. A max_parts of 0 means no limit; the
// last allowed part runs to the end of the text.
vector<slice> split(slice text, const char* delimiter, size_t delimiter_length, size_t max_parts);
