#include "mem_ops_recorder.hpp"
#include "system_allocator.hpp"

#include <gtest/gtest.h>

#include <new>

namespace {

struct alignas(64) aligned_block {
	char bytes[192];
};

// The library's operator new, which the product has in place of the C++
// runtime's: no caller ever sees a null block.
TEST(runtime, operator_new_out_of_memory_is_fatal)
{
	EXPECT_FATAL(
		{
			system_allocator_recorder recorder;
			recorder.failing_size = 4000;
			char* volatile block = new char[4000];
			delete[] block;
		},
		"operator new out of memory");
	EXPECT_FATAL(
		{
			system_allocator_recorder recorder;
			recorder.failing_size = sizeof(aligned_block);
			aligned_block* volatile block = new aligned_block;
			delete block;
		},
		"operator new out of memory");
}

// Rounded up to the alignment, sizes above SIZE_MAX - 63 would wrap around
// to a small block; SIZE_MAX - 63 itself is a block that the allocator cannot
// give.
TEST(runtime, aligned_new_whose_rounded_size_would_wrap_is_out_of_memory)
{
	for (size_t size : {SIZE_MAX, SIZE_MAX - 62, SIZE_MAX - 63}) {
		SCOPED_TRACE(size);
		EXPECT_FATAL(
			{
				system_allocator_recorder recorder;
				recorder.failing_size = SIZE_MAX - 63;
				void* volatile block = ::operator new(size, std::align_val_t(64));
				::operator delete(block, std::align_val_t(64));
			},
			"operator new out of memory");
	}
}

}
