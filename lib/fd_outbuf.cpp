/*
 * Collects small writes in the put area and passes them to the descriptor when the area overflows,
 * on sync, before a seek and on destruction. A large request first flushes what is pending, so
 * that the bytes keep their order, and then bypasses the area.
 */
#include "fd_outbuf.hpp"

#include <errno.h>
#include <unistd.h>

fd_outbuf::fd_outbuf(int fd) : fd(fd)
{
	pbase = pptr = area;
	epptr = area + put_size;
}

fd_outbuf::~fd_outbuf()
{
	sync();
}

int fd_outbuf::write_all(const char* source, int n)
{
	int count = 0;
	while (count < n) {
		ssize_t put = write(fd, source + count, n - count);
		// A short write goes on with the rest; a failure other than an interruption returns the
		// count so far, which flush_buffer compares with the request.
		if (put > 0)
			count += static_cast<int>(put);
		else if (put == -1 && errno == EINTR)
			continue;
		else
			return count;
	}
	return n;
}

// A failed flush keeps every byte, also those that did reach the descriptor:
// the next flush writes all of them again.
bool fd_outbuf::flush_buffer()
{
	int pending = static_cast<int>(pptr - pbase);
	if (pending == 0)
		return true;
	if (write_all(pbase, pending) != pending)
		return false;
	pptr = pbase;
	return true;
}

int fd_outbuf::overflow(int byte)
{
	if (byte == -1)
		return -1;
	*pptr++ = static_cast<char>(byte);
	if (!flush_buffer()) {
		// Takes back only the new byte, which is reported as refused; the earlier ones stay
		// pending.
		--pptr;
		return -1;
	}
	return byte;
}

int fd_outbuf::sync()
{
	return flush_buffer() ? 0 : -1;
}

int fd_outbuf::xsputn(const char* source, int n)
{
	if (n < direct_size)
		return streambuf::xsputn(source, n);
	if (!flush_buffer())
		return 0;
	return write_all(source, n);
}

int fd_outbuf::seekoff(int offset, int direction, int)
{
	// Pending bytes belong at the old position, so they must leave before the descriptor moves.
	if (!flush_buffer())
		return -1;
	off64_t position = lseek64(fd, offset, direction);
	return position == -1 ? -1 : static_cast<int>(position);
}

int fd_outbuf::seekpos(unsigned position, int)
{
	if (!flush_buffer())
		return -1;
	off64_t reached = lseek64(fd, static_cast<off64_t>(position), SEEK_SET);
	return reached == -1 ? -1 : static_cast<int>(reached);
}
