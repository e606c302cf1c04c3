#pragma once

#include "boot_image.hpp"
#include "string.hpp"

// The last record of the table whose arch is the name, when its size is
// above 0 as a signed number; null otherwise.
const boot_image* find_boot_image(const boot_image* table, const string& name);
