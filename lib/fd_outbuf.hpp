#pragma once

#include "streambuf.hpp"

// Writes a descriptor through a 255-byte put area; the byte that overflows a
// full area takes the 256th place, so both leave in one write. Reading gives
// end of file. The descriptor belongs to the caller.
class fd_outbuf : public streambuf {
public:
	explicit fd_outbuf(int fd);
	~fd_outbuf() override;

	int write_all(const char* source, int n);
	bool flush_buffer();

	int overflow(int byte) override;
	int sync() override;
	int xsputn(const char* source, int n) override;
	int seekoff(int offset, int direction, int mode) override;
	int seekpos(unsigned position, int mode) override;

private:
	static constexpr int put_size = 255;
	// Requests this large go straight between the caller and the descriptor.
	static constexpr int direct_size = 128;

	char area[256];
	int fd;
};
