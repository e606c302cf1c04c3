/*
 * Builds the three standard streams in static storage before main, each over a heap-allocated
 * descriptor buffer. Each destructor is registered right after its stream is complete, so exit
 * runs them in reverse: cerr, cout, cin.
 */
#include "standard_streams.hpp"

#include "fd_inbuf.hpp"
#include "fd_outbuf.hpp"
#include "placement.hpp"
#include "startup.hpp"
#include "startup_storage.hpp"

#include <stdlib.h>

static startup_storage<istream> cin_storage;
static startup_storage<ostream> cout_storage;
static startup_storage<ostream> cerr_storage;

// Bound to the storage's address, so usable only after the initialiser has run.
istream& cin = cin_storage.object;
ostream& cout = cout_storage.object;
ostream& cerr = cerr_storage.object;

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
	placement_new(&cin_storage.object) istream(new fd_inbuf(0));
	atexit(destroy_cin);
	placement_new(&cout_storage.object) ostream(new fd_outbuf(1));
	atexit(destroy_cout);
	placement_new(&cerr_storage.object) ostream(new fd_outbuf(2));
	atexit(destroy_cerr);
}
