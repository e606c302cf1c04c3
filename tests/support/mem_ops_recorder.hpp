#pragma once

// A mem_ops table for tests: it records every call in order, reports as
// usable exactly the size that was asked for (plus a padding that a test may
// set), and can be told to fail allocations. It installs itself for its
// lifetime and puts the system's table back afterwards.

#include "expect_abort.hpp"
#include "fatal.hpp"
#include "mem_ops.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <vector>

struct mem_ops_event {
	enum kind_t { on_move, free, realloc, malloc } kind;
	void* owner; // the destination for on_move
	void* block; // the source for on_move; the old block for realloc
	size_t size;
	void* result;
};

class mem_ops_recorder {
public:
	mem_ops_recorder() : saved(mem_ops)
	{
		active = this;
		mem_ops = {record_on_move, record_usable_size, record_free, record_realloc, record_malloc};
	}

	~mem_ops_recorder()
	{
		mem_ops = saved;
		active = nullptr;
	}

	mem_ops_recorder(const mem_ops_recorder&) = delete;
	mem_ops_recorder& operator=(const mem_ops_recorder&) = delete;

	// The sizes asked of malloc and realloc, in order.
	std::vector<size_t> allocation_sizes() const
	{
		std::vector<size_t> sizes;
		for (const mem_ops_event& event : events)
			if (event.kind == mem_ops_event::malloc || event.kind == mem_ops_event::realloc)
				sizes.push_back(event.size);
		return sizes;
	}

	std::vector<mem_ops_event> of_kind(mem_ops_event::kind_t kind) const
	{
		std::vector<mem_ops_event> selected;
		for (const mem_ops_event& event : events)
			if (event.kind == kind)
				selected.push_back(event);
		return selected;
	}

	size_t live_blocks() const { return usable.size(); }

	std::vector<mem_ops_event> events;
	size_t padding = 0;
	bool fail_allocations = false;
	// Larger allocations fail, as the system's do for a block that cannot
	// fit; they never reach the system's allocator.
	size_t largest_allocation = SIZE_MAX;
	// When not 0, the usable size reported for every block, whatever was
	// asked: a block as large as no test can allocate.
	size_t reported_usable = 0;
	// Runs inside on_move, before the container changes anything further.
	void (*inspect_move)(void* destination, void* source) = nullptr;

private:
	static void record_on_move(void* destination, void* source)
	{
		active->events.push_back({mem_ops_event::on_move, destination, source, 0, nullptr});
		if (active->inspect_move)
			active->inspect_move(destination, source);
	}

	static size_t record_usable_size(void*, void* block)
	{
		if (!block)
			return 0;
		if (active->reported_usable)
			return active->reported_usable;
		auto found = active->usable.find(block);
		EXPECT_NE(found, active->usable.end()) << "usable size of a block the recorder did not hand out";
		return found == active->usable.end() ? 0 : found->second;
	}

	static void record_free(void* owner, void* block)
	{
		active->events.push_back({mem_ops_event::free, owner, block, 0, nullptr});
		if (block) {
			EXPECT_EQ(active->usable.erase(block), 1u) << "free of a block the recorder did not hand out";
			::free(block);
		}
	}

	static void* record_realloc(void* owner, void* block, size_t size)
	{
		void* result = nullptr;
		if (!active->fail_allocations && size <= active->largest_allocation) {
			result = ::realloc(block, size + active->padding);
			if (block)
				active->usable.erase(block);
			active->usable[result] = size + active->padding;
		}
		active->events.push_back({mem_ops_event::realloc, owner, block, size, result});
		return result;
	}

	static void* record_malloc(void* owner, size_t size)
	{
		void* result = nullptr;
		if (!active->fail_allocations && size <= active->largest_allocation) {
			result = ::malloc(size + active->padding);
			active->usable[result] = size + active->padding;
		}
		active->events.push_back({mem_ops_event::malloc, owner, nullptr, size, result});
		return result;
	}

	static inline mem_ops_recorder* active = nullptr;
	mem_ops_table saved;
	std::map<void*, size_t> usable;
};

// The fatal path aborts without printing anything; inside a death test this
// makes the child print fatal_message on standard error as it dies, so that
// the test can match it.
inline void report_fatal_message_on_abort()
{
	signal(SIGABRT, [](int) {
		signal(SIGABRT, SIG_DFL);
		const char* message = fatal_message ? fatal_message : "(no fatal message)";
		ssize_t written = write(2, message, strlen(message));
		(void)written;
	});
}

// The statement must abort with exactly this out-of-memory message.
#define EXPECT_FATAL(statement, message)                 \
	EXPECT_ABORT(                                    \
		{                                        \
			report_fatal_message_on_abort(); \
			statement;                       \
		},                                       \
		"^" message "$")
