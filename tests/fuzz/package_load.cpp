// Loads every input as a package file, twice into the same record (the second
// load must start from the constructed record), and checks what a load must
// hold whatever the file says.

#include "package_file.hpp"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void check(bool holds, const char* what)
{
	if (!holds) {
		fprintf(stderr, "package_load: %s\n", what);
		abort();
	}
}

void check_package(const package& record, bool member)
{
	const string* texts[] = {&record.text_24, &record.arch, &record.text_2, &record.text_23};
	for (const string* text : texts)
		check(text->length() <= package::text_length_limit, "a text is longer than the limit");
	check(record.name.length() <= 16, "a name is longer than its field");
	if (member)
		check(!record.is_bundle && record.members.empty(), "a member is a bundle");
	for (const package* each : record.members)
		check_package(*each, true);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// The reader takes a path: the input lives in an anonymous file.
	static int fd = memfd_create("package", 0);
	static char path[32];
	if (!path[0])
		snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
	if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
		abort();

	package_file record;
	string file(path);
	for (int round = 0; round < 2; ++round) {
		bool loaded = record.load(file);
		check_package(record, false);
		if (loaded) {
			check(record.file_size == size, "a loaded file has another size");
			check(record.is_bundle != record.members.empty(), "members do not match the bundle flag");
		}
	}
	return 0;
}
