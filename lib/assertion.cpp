/*
 * Reports a failed ASSERT on stderr, then ends the process without running atexit handlers.
 */
#include "assertion.hpp"

#include <stdio.h>
#include <stdlib.h>

void assertion_failed(const char* expression, const char* unit, const char* function, int line)
{
	fprintf(stderr, "Assertion failed: %s (%s: %s: %d)\n", expression, unit, function, line);
	abort();
}
