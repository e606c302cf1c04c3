#pragma once

// Internal consistency checks. A failed check prints one line on standard
// error through the system library (never through the library's own streams,
// which may be the very thing that is broken) and aborts.

[[noreturn]] void assertion_failed(const char* expression, const char* unit, const char* function, int line);

#define ASSERT(expression) ((expression) ? (void)0 : assertion_failed(#expression, __FILE_NAME__, __func__, __LINE__))
