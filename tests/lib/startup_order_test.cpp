// The start-up order of the library's static objects, seen from the exit
// handlers that each one registers as soon as it is complete. This program
// puts its own atexit in front of the system library's: it notes every
// registration and, when it first finds mac_broadcast set (that initialiser
// registers nothing), notes that too; each handler notes when it runs. A
// handler registered last by the exit of a death test prints the notes.
//
// Built twice: on the library alone, and with the install server's tables,
// which come first (WITH_SERVER_TABLES).

#include "bignum.hpp"
#include "handle_table.hpp"
#include "mac_address.hpp"
#include "mode_table.hpp"
#include "registry.hpp"
#include "standard_streams.hpp"
#ifdef WITH_SERVER_TABLES
#include "boot_classes.hpp"
#include "install_messages.hpp"
#endif

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* dso_handle);
extern "C" void* __dso_handle;

namespace {

// Static storage only: these run before any C++ constructor of this program.
char notes[4096];
size_t notes_length;
void (*handlers[64])();
size_t handler_count;
bool mac_broadcast_noted;
bool print_notes_at_exit;

void note(const char* first, const char* second = "")
{
	for (const char* text : {first, second, "\n"}) {
		size_t length = strlen(text);
		if (notes_length + length < sizeof notes) {
			memcpy(notes + notes_length, text, length);
			notes_length += length;
		}
	}
}

// The handlers of the standard streams and of the message-type strings have
// no names outside their units: those registered before cin is built are the
// message types', the others the streams'. Whether cin is built shows in its
// first word, the table pointer that construction sets (its members lie
// behind a virtual base, out of reach before that).
const char* name_of(void (*handler)())
{
	struct named {
		void (*handler)();
		const char* name;
	};
	const named names[] = {
		{destroy_mode_table, "mode_table"},
		{destroy_handle_table, "handle_table"},
		{destroy_registry, "registry"},
		{destroy_bignum_one, "bignum_one"},
		{destroy_bignum_ring, "bignum_ring"},
		{destroy_prime_255_19, "prime_255_19"},
#ifdef WITH_SERVER_TABLES
		{boot_class_table::clear, "boot_class_table"},
#endif
	};
	for (const named& entry : names)
		if (entry.handler == handler)
			return entry.name;
	return *reinterpret_cast<void* const*>(&cin) ? "standard stream" : "message type";
}

bool in_this_program(void (*handler)())
{
	Dl_info handler_info, program_info;
	return dladdr(reinterpret_cast<void*>(handler), &handler_info) &&
	       dladdr(reinterpret_cast<void*>(&name_of), &program_info) &&
	       handler_info.dli_fbase == program_info.dli_fbase;
}

const char* handler_names[64];

void run_handler(void* index)
{
	note(handler_names[reinterpret_cast<size_t>(index)], " destroyed");
	handlers[reinterpret_cast<size_t>(index)]();
}

void print_notes(void*)
{
	if (print_notes_at_exit && write(2, notes, notes_length) < 0)
		_exit(3);
}

} // namespace

extern "C" int atexit(void (*handler)())
{
	if (!in_this_program(handler) || handler_count == sizeof handlers / sizeof handlers[0])
		return __cxa_atexit(reinterpret_cast<void (*)(void*)>(handler), nullptr, &__dso_handle);
	if (handler_count == 0)
		__cxa_atexit(print_notes, nullptr, &__dso_handle); // runs after all the others
	if (!mac_broadcast_noted && mac_broadcast.bytes[0] == 0xFF && mac_broadcast.bytes[5] == 0xFF) {
		note("mac_broadcast set");
		mac_broadcast_noted = true;
	}
	handler_names[handler_count] = name_of(handler);
	note(handler_names[handler_count], " built");
	handlers[handler_count] = handler;
	return __cxa_atexit(run_handler, reinterpret_cast<void*>(handler_count++), &__dso_handle);
}

namespace {

#ifdef WITH_SERVER_TABLES
#define MESSAGE_TYPES_11(what) what what what what what what what what what what what
#define SERVER_TABLES_BUILT "boot_class_table built\n" MESSAGE_TYPES_11("message type built\n")
#define SERVER_TABLES_DESTROYED MESSAGE_TYPES_11("message type destroyed\n") "boot_class_table destroyed\n"
#else
// Without the install server, whose tables take place 1.
#define SERVER_TABLES_BUILT ""
#define SERVER_TABLES_DESTROYED ""
#endif

const char expected_notes[] = SERVER_TABLES_BUILT "standard stream built\n"
						  "standard stream built\n"
						  "standard stream built\n"
						  "mac_broadcast set\n"
						  "mode_table built\n"
						  "handle_table built\n"
						  "registry built\n"
						  "bignum_one built\n"
						  "bignum_ring built\n"
						  "prime_255_19 built\n"
						  "prime_255_19 destroyed\n"
						  "bignum_ring destroyed\n"
						  "bignum_one destroyed\n"
						  "registry destroyed\n"
						  "handle_table destroyed\n"
						  "mode_table destroyed\n"
						  "standard stream destroyed\n"
						  "standard stream destroyed\n"
						  "standard stream destroyed\n" SERVER_TABLES_DESTROYED;

TEST(startup_order, objects_are_built_in_order_and_destroyed_in_reverse_at_exit)
{
	// The program links only the units it names; these are the streams'.
	ASSERT_EQ(0u, cout.state);
#ifdef WITH_SERVER_TABLES
	// And the message types'.
	ASSERT_FALSE(message_ping.empty());
#endif
	EXPECT_EXIT(
		{
			print_notes_at_exit = true;
			exit(0);
		},
		::testing::ExitedWithCode(0), std::string("^") + expected_notes + "$");
}

} // namespace
