#pragma once

#include "dependency.hpp"
#include "list.hpp"
#include "string.hpp"
#include "vector.hpp"

#include <stdint.h>

class part_istream;

// One package of a package file: its header, its optional parts and, for a
// bundle, the member packages, which it owns.
class package {
public:
	// A text part may claim any 32-bit length, far beyond the file. Its text
	// holds at most this many bytes, zero bytes standing in for those the
	// file lacks; the rest of a longer part is passed over like any part.
	static constexpr uint32_t text_length_limit = 1 << 20;

	package();
	virtual ~package();
	package(const package&) = delete;
	package& operator=(const package&) = delete;

	// Reads one package from the header part that the stream stands on up to
	// the first part that does not continue it.
	bool read_parts(part_istream& stream);

	string name;
	uint32_t header_value_1;
	uint32_t header_value_2;
	uint32_t header_value_3;
	string text_24;
	string arch;
	string text_2;
	string text_23;
	bool marker;
	vector<dependency> dependencies_3;
	vector<dependency> dependencies_19;
	vector<dependency> dependencies_17;
	bool is_bundle;
	list<package*> members;

protected:
	// Back to the constructed state: every field empty, the members destroyed.
	void reset();

private:
	void destroy_members();
};

// Appends the entries of the dependency list that the stream stands on.
bool read_dependencies(part_istream& stream, vector<dependency>& entries);
