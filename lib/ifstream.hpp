#pragma once

#include "istream.hpp"

// Reads a file opened read-only through an fd_inbuf of its own. A path that
// cannot be opened leaves the stream bad, without a buffer.
class ifstream : public istream {
public:
	explicit ifstream(const char* path);
	~ifstream() override;

	void close();

	int fd;
};
