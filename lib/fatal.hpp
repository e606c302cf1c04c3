#pragma once

// Running out of memory is fatal: the failing operation leaves its message in
// fatal_message, for a debugger or a core dump, and the process aborts.
// Nothing prints the message.
extern const char* fatal_message;

[[noreturn]] void fatal(const char* message);
