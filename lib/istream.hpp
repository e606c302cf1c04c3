#pragma once

#include "ios.hpp"

// Block input from a stream buffer that the stream does not own.
class istream : public virtual ios {
public:
	explicit istream(streambuf* buffer);
	~istream() override;

	istream& read(char* destination, int n);

	// Bytes that the last read delivered.
	uint32_t gcount;
};
