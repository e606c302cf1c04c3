#pragma once

#include "string.hpp"

// The install-protocol message types. Built before main right after the
// boot-class table, each registering its destructor at exit as soon as it
// stands.
extern const string& message_dscv;
extern const string& message_offr;
extern const string& message_yack;
extern const string& message_nack;
extern const string& message_strt;
extern const string& message_term;
extern const string& message_wtrm;
extern const string& message_file;
extern const string& message_retr;
extern const string& message_ping;
extern const string& message_pong;
