#pragma once

// Temporary files and folders of the tests go under TMPDIR (/tmp when it is
// not set), never to a fixed path.

#include <stdio.h>
#include <stdlib.h>

#include <string>

// The template for mkstemp or mkdtemp: "<TMPDIR>/<name>-XXXXXX".
inline std::string temporary_template(const char* name)
{
	const char* directory = getenv("TMPDIR");
	if (!directory || !*directory)
		directory = "/tmp";
	return std::string(directory) + "/" + name + "-XXXXXX";
}

// mkstemp on that template; the path it made, or an empty one.
inline std::string make_temporary_file(const char* name, int& descriptor)
{
	std::string path = temporary_template(name);
	descriptor = mkstemp(&path[0]);
	return descriptor < 0 ? std::string() : path;
}

// mkdtemp on that template; the folder it made, or an empty path.
inline std::string make_temporary_folder(const char* name)
{
	std::string path = temporary_template(name);
	return mkdtemp(&path[0]) ? path : std::string();
}
