#pragma once

// Base of every stream buffer: a get area and a put area as pointer triples,
// the byte and block operations that streams call, and the virtual operations
// through which a concrete buffer refills, drains and seeks. Bytes come back
// as 0 to 255; -1 is end of file or failure.
class streambuf {
public:
	// Seek directions, the values of SEEK_SET, SEEK_CUR and SEEK_END.
	enum { beg = 0, cur = 1, end = 2 };
	// Sides named by the mode of the seek operations.
	enum { in = 8, out = 16 };

	streambuf(const streambuf&) = delete;
	streambuf& operator=(const streambuf&) = delete;

	virtual ~streambuf();
	virtual streambuf* setbuf(char* area, int size);
	virtual int seekoff(int offset, int direction, int mode);
	virtual int seekpos(unsigned position, int mode);
	virtual int sync();
	virtual int showmanyc();
	virtual int xsgetn(char* destination, int n);
	virtual int underflow();
	virtual int uflow();
	virtual int pbackfail(int byte);
	virtual int xsputn(const char* source, int n);
	virtual int overflow(int byte);

	int sgetc()
	{
		if (gptr < egptr)
			return static_cast<unsigned char>(*gptr);
		return underflow();
	}

	int sbumpc()
	{
		if (gptr < egptr)
			return static_cast<unsigned char>(*gptr++);
		return uflow();
	}

	int sgetn(char* destination, int n) { return xsgetn(destination, n); }

	int sputc(char c)
	{
		if (pptr < epptr) {
			*pptr++ = c;
			return static_cast<unsigned char>(c);
		}
		return overflow(static_cast<unsigned char>(c));
	}

	int sputn(const char* source, int n) { return xsputn(source, n); }

	int sputbackc(char c);

	int in_avail()
	{
		if (gptr < egptr)
			return static_cast<int>(egptr - gptr);
		return showmanyc();
	}

protected:
	streambuf();

	char* eback;
	char* gptr;
	char* egptr;
	char* pbase;
	char* pptr;
	char* epptr;
};
