#pragma once

#include <stddef.h>

// Construction in storage that is already there. The standard placement form
// lives in <new>, which the library cannot include, and declaring that same
// form here would clash with <new> in programs that include both; a marker
// argument gives the library its own form.
struct placement_marker {};

inline void* operator new(size_t, void* where, placement_marker) noexcept
{
	return where;
}

inline void operator delete(void*, void*, placement_marker) noexcept {}

#define placement_new(where) new (where, placement_marker())
