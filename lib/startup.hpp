#pragma once

// The program's static initialisers, in the order they must run before main.
// GCC runs lower constructor priorities first whatever the link order, so the
// order holds in the product and in every test program alike. Each initialiser
// registers its object's destructor with atexit as soon as the object is
// complete, so exit destroys them last built first.
// The server's tables come first: the boot-class table, then the install
// message types.
#define STARTUP_SERVER_TABLES 101
#define STARTUP_INSTALL_MESSAGES 102
#define STARTUP_STANDARD_STREAMS 103
#define STARTUP_MAC_BROADCAST 104
#define STARTUP_MODE_TABLE 105
#define STARTUP_HANDLE_TABLE 106
#define STARTUP_REGISTRY 107
#define STARTUP_BIGNUM_STATICS 108
#define STARTUP_PRIME_255_19 109

#define static_initialiser(place) __attribute__((constructor(place)))
