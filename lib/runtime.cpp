// What the C++ runtime library would provide, so that programs built on the
// support library link without libstdc++.

#include <stdint.h>
#include <stdlib.h>

namespace std {
struct nothrow_t;
enum class align_val_t : size_t;
}

// The system's allocations outside mem_ops are not tested for failure by
// their callers, so a null block here would be written through at once.
static void* allocate(size_t size)
{
	void* block = malloc(size ? size : 1);
	if (!block)
		abort();
	return block;
}

static void* allocate_aligned(size_t size, std::align_val_t alignment)
{
	void* block = aligned_alloc(static_cast<size_t>(alignment),
		(size + static_cast<size_t>(alignment) - 1) & ~(static_cast<size_t>(alignment) - 1));
	if (!block)
		abort();
	return block;
}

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
