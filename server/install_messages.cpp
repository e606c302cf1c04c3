#include "install_messages.hpp"

#include <stdlib.h>

#include "placement.hpp"
#include "startup.hpp"
#include "startup_storage.hpp"

static const unsigned message_type_count = 11;
static startup_storage<string> message_storage[message_type_count];

const string& message_dscv = message_storage[0].object;
const string& message_offr = message_storage[1].object;
const string& message_yack = message_storage[2].object;
const string& message_nack = message_storage[3].object;
const string& message_strt = message_storage[4].object;
const string& message_term = message_storage[5].object;
const string& message_wtrm = message_storage[6].object;
const string& message_file = message_storage[7].object;
const string& message_retr = message_storage[8].object;
const string& message_ping = message_storage[9].object;
const string& message_pong = message_storage[10].object;

// atexit takes no argument, so each string gets its own handler.
template <unsigned index>
static void destroy_message()
{
	message_storage[index].object.~string();
}

// clang-format off
static void (*const message_destroyers[message_type_count])() = {
	destroy_message<0>, destroy_message<1>, destroy_message<2>, destroy_message<3>,
	destroy_message<4>, destroy_message<5>, destroy_message<6>, destroy_message<7>,
	destroy_message<8>, destroy_message<9>, destroy_message<10>,
};
// clang-format on

static const char* const message_texts[message_type_count] = {
	"DSCV", "OFFR", "YACK", "NACK", "STRT", "TERM", "WTRM", "FILE", "RETR", "PING", "PONG",
};

static_initialiser(STARTUP_INSTALL_MESSAGES) void init_install_messages()
{
	for (unsigned index = 0; index < message_type_count; ++index) {
		placement_new(&message_storage[index].object) string(message_texts[index]);
		atexit(message_destroyers[index]);
	}
}
