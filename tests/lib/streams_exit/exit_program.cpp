// Writes to the standard streams as the scenario in STREAMS_SCENARIO says and
// ends; the test that runs it watches descriptors 1 and 2.

#include "standard_streams.hpp"
#include "startup.hpp"

#include <stdlib.h>
#include <string.h>

// An unset variable matches no scenario, so main then falls through to its return of 2.
static bool scenario(const char* name)
{
	const char* chosen = getenv("STREAMS_SCENARIO");
	return chosen && strcmp(chosen, name) == 0;
}

// Runs after the standard streams in the start-up order.
static_initialiser(STARTUP_MAC_BROADCAST) static void later_initialiser()
{
	// Prints in this one scenario only, because any extra write would upset the exact lists
	// expected for the others.
	if (scenario("start-up"))
		cout << "later initialiser" << endl;
}

struct global_object {
	global_object()
	{
		if (scenario("start-up"))
			cout << "global constructor" << endl;
	}
};
// Constructed before main runs, so its line has to appear ahead of main's.
static global_object global;

static void exit_handler()
{
	cout << "exit handler" << endl;
}

int main()
{
	if (scenario("unflushed")) {
		cout << "lost " << 42 << " bytes";
		return 0;
	}
	if (scenario("unflushed exit")) {
		cout << "lost";
		exit(0);
	}
	if (scenario("line then rest")) {
		cout << "one line" << endl << "rest without a line end";
		return 0;
	}
	// 300 bytes overrun the area once: the test expects a single write of 256, and the other 44
	// never leave.
	if (scenario("full area")) {
		for (int i = 0; i < 300; ++i)
			cout.put(static_cast<char>('a' + i % 26));
		return 0;
	}
	if (scenario("long item")) {
		// The zeroed last byte terminates the 200 letters.
		char item[201] = {};
		memset(item, 'L', 200);
		cout << "ab" << static_cast<const char*>(item) << "cd";
		return 0;
	}
	if (scenario("start-up")) {
		bool built =
			cin.state == 0 && cin.rdbuf && cout.state == 0 && cout.rdbuf && cerr.state == 0 && cerr.rdbuf;
		cout << "main " << (built ? "sees built streams" : "sees broken streams") << endl;
		return 0;
	}
	if (scenario("exit handler")) {
		atexit(exit_handler);
		cout << "main" << endl;
		return 0;
	}
	if (scenario("descriptors")) {
		char bytes[5];
		cin.read(bytes, 5);
		// gcount is the number of bytes the read delivered, so a short input would not print
		// uninitialised bytes.
		cout.write(bytes, static_cast<int>(cin.gcount));
		cout << endl;
		cerr << "to descriptor 2" << endl;
		return 0;
	}
	return 2;
}
