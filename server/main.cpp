/*
 * Starts the server from its command line, then serves passes in a loop that only process exit
 * ends.
 */
#include <stdlib.h>

#include "options.hpp"
#include "ostream.hpp"
#include "probe.hpp"
#include "server.hpp"
#include "standard_streams.hpp"

int main(int argc, char** argv)
{
	cout << "Version: " << FERNLOAD_VERSION << endl;
	install_options options = parse_options(argc, argv);
	// state keeps a reference to options, so options must outlive it.
	server_state state(options, open_server_sockets(options, system_socket_calls));
	if (!options.allow_concurrent && detect_concurrent_servers(options)) {
		cout << "Concurrent fernload servers detected (override with -c)" << endl;
		exit(1);
	}
	cout << "Waiting for Quorvix..." << endl;
	for (;;)
		serve_one_pass(state, protocol_handlers);
}
