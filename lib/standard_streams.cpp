#include "standard_streams.hpp"

#include "fd_inbuf.hpp"
#include "fd_outbuf.hpp"
#include "placement.hpp"
#include "startup.hpp"

#include <stdlib.h>

// Raw static storage: the streams are built by init_standard_streams in the
// start-up order, not by C++ global constructors, which run in another.
alignas(istream) static unsigned char cin_storage[sizeof(istream)];
alignas(ostream) static unsigned char cout_storage[sizeof(ostream)];
alignas(ostream) static unsigned char cerr_storage[sizeof(ostream)];

istream& cin = *reinterpret_cast<istream*>(cin_storage);
ostream& cout = *reinterpret_cast<ostream*>(cout_storage);
ostream& cerr = *reinterpret_cast<ostream*>(cerr_storage);

static void destroy_cin()
{
	cin.~istream();
}

static void destroy_cout()
{
	cout.~ostream();
}

static void destroy_cerr()
{
	cerr.~ostream();
}

static_initialiser(STARTUP_STANDARD_STREAMS) void init_standard_streams()
{
	placement_new(cin_storage) istream(new fd_inbuf(0));
	atexit(destroy_cin);
	placement_new(cout_storage) ostream(new fd_outbuf(1));
	atexit(destroy_cout);
	placement_new(cerr_storage) ostream(new fd_outbuf(2));
	atexit(destroy_cerr);
}
