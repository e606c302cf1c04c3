// Loads each package file given on the command line, as the server's
// start-up check does, and prints what it found. The load benchmark
// (tools/bench-package-load) times it.

#include "package_file.hpp"

#include <stdio.h>

int main(int argc, char** argv)
{
	int failed = 0;
	package_file record;
	for (int i = 1; i < argc; ++i) {
		bool loaded = record.load(string(argv[i]));
		printf("%s: %s, name \"%s\", arch \"%s\", %u bytes\n", argv[i], loaded ? "loaded" : "not readable",
		       record.name.c_str(), record.arch.c_str(), record.file_size);
		failed |= !loaded;
	}
	return failed;
}
