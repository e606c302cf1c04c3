#pragma once

#include "streambuf.hpp"

// Reads a descriptor through a 240-byte get area with room for one put-back
// byte before it. Writing is refused. The descriptor belongs to the caller.
class fd_inbuf : public streambuf {
public:
	explicit fd_inbuf(int fd);
	~fd_inbuf() override;

	int read_some(char* destination, int n);

	int underflow() override;
	int xsgetn(char* destination, int n) override;
	int seekoff(int offset, int direction, int mode) override;
	int seekpos(unsigned position, int mode) override;

private:
	static constexpr int putback_place = 15;
	static constexpr int get_start = 16;
	static constexpr int get_size = 240;
	// Requests this large go straight between the caller and the descriptor.
	static constexpr int direct_size = 128;

	void empty_get_area();

	char area[256];
	int fd;
};
