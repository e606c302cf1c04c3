#pragma once

// The program's static initialisers, in the order they must run before main.
// GCC runs lower constructor priorities first whatever the link order, so the
// order holds in the product and in every test program alike. Each initialiser
// registers its object's destructor with atexit as soon as the object is
// complete, so exit destroys them last built first.
#define STARTUP_SERVER_TABLES 101
#define STARTUP_STANDARD_STREAMS 102
#define STARTUP_MAC_BROADCAST 103
#define STARTUP_MODE_TABLE 104
#define STARTUP_HANDLE_TABLE 105
#define STARTUP_REGISTRY 106
#define STARTUP_BIGNUM_STATICS 107
#define STARTUP_PRIME_255_19 108

#define static_initialiser(place) __attribute__((constructor(place)))
