#include "complaint.hpp"

#include "datagram.hpp"

#include <gtest/gtest.h>
#include <time.h>

// The C library's time() as the server calls it, 64-bit, redirected here by
// the link (--wrap): a clock that the test sets.
static time_t system_clock_now;

extern "C" time_t __wrap___time64(time_t* result)
{
	if (result)
		*result = system_clock_now;
	return system_clock_now;
}

namespace {

TEST(complaint_due, more_than_forty_seconds_since_the_stamp)
{
	const struct {
		const char* name;
		uint32_t stamp;
		uint32_t now;
		bool due;
	} cases[] = {
		{"first complaint of a new record", 0, 1000000, true},
		{"same second", 5000, 5000, false},
		{"forty seconds later", 5000, 5040, false},
		{"forty-one seconds later", 5000, 5041, true},
		{"clock gone back", 5000, 4999, true},
		{"across the 32-bit wrap, 30 seconds", 0xfffffff0u, 14, false},
		{"across the 32-bit wrap, 50 seconds", 0xfffffff0u, 34, true},
	};
	for (const auto& row : cases) {
		uint32_t stamp = row.stamp;
		EXPECT_EQ(complaint_due(stamp, row.now), row.due) << row.name;
		EXPECT_EQ(stamp, row.due ? row.now : row.stamp) << row.name;
	}
}

TEST(complaint_due, only_a_renewed_stamp_holds_back_the_next)
{
	uint32_t stamp = 0;
	EXPECT_TRUE(complaint_due(stamp, 100));
	EXPECT_FALSE(complaint_due(stamp, 120));
	EXPECT_FALSE(complaint_due(stamp, 140)); // still measured from 100
	EXPECT_TRUE(complaint_due(stamp, 141));
	EXPECT_FALSE(complaint_due(stamp, 181));
}

// From 2038-01-19 03:14:08 on the calendar time no longer fits 31 bits; the
// server's clock goes on, in 32 unsigned bits, and a repeated complaint is
// due again after 41 seconds as before.
TEST(complaint_due, the_servers_clock_goes_on_past_2038)
{
	const time_t past_2038 = time_t(1) << 31;
	uint32_t stamp = 0;
	system_clock_now = past_2038 + 100;
	EXPECT_EQ(calendar_seconds(), uint32_t(past_2038 + 100));
	EXPECT_TRUE(complaint_due(stamp, calendar_seconds()));
	system_clock_now += 40;
	EXPECT_FALSE(complaint_due(stamp, calendar_seconds()));
	system_clock_now += 1;
	EXPECT_TRUE(complaint_due(stamp, calendar_seconds()));
}

} // namespace
