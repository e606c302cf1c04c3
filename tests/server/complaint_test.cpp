#include "complaint.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ComplaintDue, MoreThanFortySecondsSinceTheStamp)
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

TEST(ComplaintDue, OnlyARenewedStampHoldsBackTheNext)
{
	uint32_t stamp = 0;
	EXPECT_TRUE(complaint_due(stamp, 100));
	EXPECT_FALSE(complaint_due(stamp, 120));
	EXPECT_FALSE(complaint_due(stamp, 140)); // still measured from 100
	EXPECT_TRUE(complaint_due(stamp, 141));
	EXPECT_FALSE(complaint_due(stamp, 181));
}

} // namespace
