#include "ifstream.hpp"

#include "fd_inbuf.hpp"

#include <fcntl.h>
#include <unistd.h>

ifstream::ifstream(const char* path) : istream(nullptr), fd(open(path, O_RDONLY))
{
	if (fd != -1)
		init(new fd_inbuf(fd));
}

// The descriptor closes before its buffer goes; the buffer never touches it.
ifstream::~ifstream()
{
	close();
	if (rdbuf)
		delete rdbuf;
}

void ifstream::close()
{
	if (fd != -1)
		::close(fd);
	fd = -1;
}
