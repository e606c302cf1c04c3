#pragma once

#include "istream.hpp"
#include "ostream.hpp"

// The process-wide streams on descriptors 0, 1 and 2, built before main.
// Their buffers are never deleted, so nothing flushes cout at exit: output
// leaves at endl, when the put area overflows, or with an item of 128 bytes
// or more.
extern istream& cin;
extern ostream& cout;
extern ostream& cerr;
