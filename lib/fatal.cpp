#include "fatal.hpp"

#include <stdlib.h>

const char* fatal_message = nullptr;

void fatal(const char* message)
{
	fatal_message = message;
	abort();
}
