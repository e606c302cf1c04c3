#include "fd_inbuf.hpp"

#include <errno.h>
#include <string.h>
#include <unistd.h>

fd_inbuf::fd_inbuf(int fd) : fd(fd)
{
	empty_get_area();
}

fd_inbuf::~fd_inbuf() {}

int fd_inbuf::read_some(char* destination, int n)
{
	for (;;) {
		ssize_t got = read(fd, destination, n);
		if (got >= 0)
			return static_cast<int>(got);
		// Any failure but an interruption reads as end of file.
		if (errno != EINTR)
			return 0;
	}
}

int fd_inbuf::underflow()
{
	if (gptr < egptr)
		return static_cast<unsigned char>(*gptr);
	// The last byte read is kept for a step back; it may lie where the refill
	// lands, so it is held aside until the read has succeeded.
	bool keep = eback < gptr;
	char last = keep ? gptr[-1] : 0;
	int got = read_some(area + get_start, get_size);
	if (got == 0)
		return -1;
	if (keep)
		area[putback_place] = last;
	eback = area + (keep ? putback_place : get_start);
	gptr = area + get_start;
	egptr = gptr + got;
	return static_cast<unsigned char>(*gptr);
}

int fd_inbuf::xsgetn(char* destination, int n)
{
	if (n < direct_size)
		return streambuf::xsgetn(destination, n);
	int count = static_cast<int>(egptr - gptr);
	if (count > n)
		count = n;
	memmove(destination, gptr, count);
	gptr += count;
	if (count == n)
		return count;
	while (count < n) {
		int got = read_some(destination + count, n - count);
		if (got == 0)
			break;
		count += got;
	}
	empty_get_area();
	if (count > 0) {
		area[putback_place] = destination[count - 1];
		eback = area + putback_place;
	}
	return count;
}

void fd_inbuf::empty_get_area()
{
	eback = gptr = egptr = area + get_start;
}

int fd_inbuf::seekoff(int offset, int direction, int)
{
	off64_t distance = offset;
	// The descriptor stands past the bytes still buffered.
	if (direction == cur)
		distance -= egptr - gptr;
	off64_t position = lseek64(fd, distance, direction);
	if (position == -1)
		return -1;
	empty_get_area();
	return static_cast<int>(position);
}

int fd_inbuf::seekpos(unsigned position, int)
{
	off64_t reached = lseek64(fd, static_cast<off64_t>(position), SEEK_SET);
	if (reached == -1)
		return -1;
	empty_get_area();
	return static_cast<int>(reached);
}
