#pragma once

#include "package.hpp"
#include "string.hpp"

// What the server asks of a package and of a package path.

// The package that a device boots into: named "system", or with "korvex-"
// anywhere in its name.
bool is_system_package(const package& candidate);

// The two kinds of package file, named by the extension of their path, the
// text after its last '.' (the whole path when it has none): "zvp" packages,
// the system package among them, and "zvd" packages.
bool is_zvp_path(const string& path);
bool is_zvd_path(const string& path);
