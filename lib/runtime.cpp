// What the C++ runtime library would provide, so that programs built on the
// support library link without libstdc++.

#include "fatal.hpp"

#include <stdint.h>
#include <stdlib.h>

namespace std {
struct nothrow_t;
enum class align_val_t : size_t;
}

// Out of memory is fatal for new as for every allocation of the library:
// callers never see a null block.
static const char new_out_of_memory[] = "operator new out of memory";

static void* allocate(size_t size)
{
	return malloc_or_fatal(size ? size : 1, new_out_of_memory);
}

// aligned_alloc takes a multiple of the alignment; a size that would wrap
// around when rounded up to one is out of memory.
static void* allocate_aligned(size_t size, std::align_val_t alignment)
{
	size_t slack = static_cast<size_t>(alignment) - 1;
	if (size > SIZE_MAX - slack)
		fatal(new_out_of_memory);
	void* block = aligned_alloc(static_cast<size_t>(alignment), (size + slack) & ~slack);
	if (!block)
		fatal(new_out_of_memory);
	return block;
}

// clang-format off
void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new(size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }

void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { free(block); }
// clang-format on

extern "C" {

void __cxa_pure_virtual()
{
	abort();
}

void __cxa_deleted_virtual()
{
	abort();
}

// Function-local statics: the program has one thread, so a guard only needs
// its first byte to say whether the object is built.
int __cxa_guard_acquire(uint64_t* guard)
{
	return *reinterpret_cast<uint8_t*>(guard) == 0;
}

void __cxa_guard_release(uint64_t* guard)
{
	*reinterpret_cast<uint8_t*>(guard) = 1;
}

void __cxa_guard_abort(uint64_t*) {}
}
