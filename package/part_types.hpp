#pragma once

#include <stdint.h>

// The part types that the package reader and the part stream act on; every
// other type is stepped over.
constexpr int32_t part_package_header = 1;
constexpr int32_t part_text_2 = 2;
constexpr int32_t part_dependencies_3 = 3;
constexpr int32_t part_architecture = 16;
constexpr int32_t part_dependencies_17 = 17;
constexpr int32_t part_bundle_header = 18;
constexpr int32_t part_dependencies_19 = 19;
// Closes the optional parts of the package before it.
constexpr int32_t part_marker = 21;
constexpr int32_t part_text_23 = 23;
constexpr int32_t part_text_24 = 24;
// Carries nothing for the reader; the part stream hashes with SHA-256 from it on.
constexpr int32_t part_sha256_switch = 25;
