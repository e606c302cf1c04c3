#include "mem_ops_recorder.hpp"
#include "system_allocator.hpp"

#include <gtest/gtest.h>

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

}
