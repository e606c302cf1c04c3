#pragma once

#include "string.hpp"
#include "vector.hpp"

#include <stdint.h>

// One entry of a package's dependency list. Nothing in the system reads the
// values; the reader keeps them.
struct dependency {
	string name;
	uint32_t value_1;
	uint32_t value_2;
	uint32_t value_3;
};

// The fuzz targets are also built for x86-64, where the name's pointer is
// wider; the product is 32-bit.
static_assert(sizeof(void*) != 4 || sizeof(dependency) == 16, "dependency lists hold 16-byte elements");

// Moves the name's block instead of copying its pointer, so that mem_ops sees
// every block change hands.
void dependency_mover(void* destination, void* source);

template <>
struct vector_element<dependency> {
	static constexpr element_mover mover = dependency_mover;
};
