#include "install_messages.hpp"

#include <stdlib.h>

#include "placement.hpp"
#include "startup.hpp"
#include "startup_storage.hpp"

struct message_type {
	startup_storage<string> storage;
	const char* text;
};

// In the order they are built.
static message_type message_types[] = {
	{{}, "DSCV"}, {{}, "OFFR"}, {{}, "YACK"}, {{}, "NACK"}, {{}, "STRT"}, {{}, "TERM"},
	{{}, "WTRM"}, {{}, "FILE"}, {{}, "RETR"}, {{}, "PING"}, {{}, "PONG"},
};
static const unsigned message_type_count = sizeof message_types / sizeof message_types[0];

const string& message_dscv = message_types[0].storage.object;
const string& message_offr = message_types[1].storage.object;
const string& message_yack = message_types[2].storage.object;
const string& message_nack = message_types[3].storage.object;
const string& message_strt = message_types[4].storage.object;
const string& message_term = message_types[5].storage.object;
const string& message_wtrm = message_types[6].storage.object;
const string& message_file = message_types[7].storage.object;
const string& message_retr = message_types[8].storage.object;
const string& message_ping = message_types[9].storage.object;
const string& message_pong = message_types[10].storage.object;

// atexit takes no argument, so each string gets its own handler, made from
// its place in the table.
template <unsigned index>
static void destroy_message()
{
	message_types[index].storage.object.~string();
}

// Builds the types from the given place to the end of the table.
template <unsigned index>
static void build_messages_from()
{
	message_type& type = message_types[index];
	placement_new(&type.storage.object) string(type.text);
	atexit(destroy_message<index>);
	if constexpr (index + 1 < message_type_count)
		build_messages_from<index + 1>();
}

static_initialiser(STARTUP_INSTALL_MESSAGES) void init_install_messages()
{
	build_messages_from<0>();
}
