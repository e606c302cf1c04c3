/*
 * Gives stream buffers their default behaviour: with no areas set, reads report end of file and
 * writes fail. Block transfers alternate between copying what the current area holds and calling
 * uflow or overflow for one byte, which lets a derived class refill or drain by overriding a few
 * operations.
 */
#include "streambuf.hpp"

#include <string.h>

streambuf::streambuf() : eback(nullptr), gptr(nullptr), egptr(nullptr), pbase(nullptr), pptr(nullptr), epptr(nullptr) {}

streambuf::~streambuf() {}

streambuf* streambuf::setbuf(char*, int)
{
	return this;
}

// Only a "tell" is answered, and only within the areas, not within any file.
int streambuf::seekoff(int offset, int direction, int mode)
{
	if (offset != 0 || direction != cur)
		return -1;
	if (mode == in)
		return static_cast<int>(gptr - eback);
	return static_cast<int>(pptr - pbase);
}

int streambuf::seekpos(unsigned, int)
{
	return -1;
}

int streambuf::sync()
{
	return 0;
}

int streambuf::showmanyc()
{
	return 0;
}

int streambuf::xsgetn(char* destination, int n)
{
	int count = 0;
	while (count < n) {
		if (gptr == egptr) {
			int byte = uflow();
			if (byte == -1)
				return count;
			destination[count++] = static_cast<char>(byte);
		}
		// The call to uflow may have refilled the area, so the rest is copied in bulk; an empty
		// area gives zero and another turn.
		int chunk = static_cast<int>(egptr - gptr);
		if (chunk > n - count)
			chunk = n - count;
		if (chunk > 0) {
			memmove(destination + count, gptr, chunk);
			gptr += chunk;
			count += chunk;
		}
	}
	return n;
}

int streambuf::underflow()
{
	return -1;
}

int streambuf::uflow()
{
	if (underflow() == -1)
		return -1;
	if (gptr >= egptr)
		return -1;
	// The cast keeps byte 0xFF as 255, distinct from the -1 of end of file.
	return static_cast<unsigned char>(*gptr++);
}

int streambuf::pbackfail(int)
{
	return -1;
}

int streambuf::xsputn(const char* source, int n)
{
	int taken = 0;
	while (taken < n) {
		if (pptr == epptr) {
			if (overflow(static_cast<unsigned char>(source[taken])) == -1)
				return taken;
			// A successful overflow has consumed this byte itself, so it must not be copied again.
			++taken;
		}
		int chunk = static_cast<int>(epptr - pptr);
		if (chunk > n - taken)
			chunk = n - taken;
		if (chunk > 0) {
			memmove(pptr, source + taken, chunk);
			pptr += chunk;
			taken += chunk;
		}
	}
	return n;
}

int streambuf::overflow(int)
{
	return -1;
}

int streambuf::sputbackc(char c)
{
	// A differing byte leaves the position as it was and is left to pbackfail.
	if (eback < gptr) {
		--gptr;
		if (*gptr == c)
			return static_cast<unsigned char>(c);
		++gptr;
	}
	return pbackfail(static_cast<unsigned char>(c));
}
