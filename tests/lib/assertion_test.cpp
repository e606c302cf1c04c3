/*
 * Checks that a passing ASSERT is silent and that a failing one writes its message to standard
 * error, not standard output, before it aborts.
 */
#include "assertion.hpp"

#include "expect_abort.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ASSERT stands three lines below this one, so a line added between them breaks the expected
// message.
constexpr int checked_line = __LINE__ + 3;
void check_positive(int value)
{
	ASSERT(value > 0);
}

TEST(assertion, a_passing_check_does_nothing)
{
	check_positive(1);
}

TEST(assertion, a_failing_check_names_expression_unit_function_and_line)
{
	const std::string expected = "^Assertion failed: value > 0 \\(assertion_test\\.cpp: check_positive: " +
				     std::to_string(checked_line) + "\\)\n$";
	EXPECT_ABORT(check_positive(0), expected);
}

TEST(assertion, the_line_goes_to_standard_error_only)
{
	testing::internal::CaptureStdout();
	EXPECT_ABORT(check_positive(-1), "Assertion failed");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}
