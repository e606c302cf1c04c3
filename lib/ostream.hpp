#pragma once

#include "ios.hpp"

// Byte, block and formatted output to a stream buffer that the stream does
// not own. Destroying the stream neither flushes nor deletes the buffer.
class ostream : public virtual ios {
public:
	explicit ostream(streambuf* buffer);
	~ostream() override;

	ostream& put(char c);
	ostream& write(const char* p, int n);
	ostream& flush();
	// One item: padded to `min_width` with `fill`; the width and the
	// adjustment apply to this item only.
	ostream& write_padded(const char* p, int n);
	ostream& print(const char* p, int n);
};

typedef ostream& (*manipulator)(ostream&);

ostream& operator<<(ostream& stream, const char* text);
ostream& operator<<(ostream& stream, int value);
ostream& operator<<(ostream& stream, unsigned value);
ostream& operator<<(ostream& stream, const string& text);
ostream& operator<<(ostream& stream, manipulator apply);

// A line feed, then a flush.
ostream& endl(ostream& stream);
