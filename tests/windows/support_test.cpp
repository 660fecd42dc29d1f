// The support's own rule that judges the timed cases: the median of their runs.
#include "side_by_side.h"

#include <gtest/gtest.h>

namespace {

TEST(Median, IsTheMiddleOfTheSortedValues)
{
    EXPECT_EQ(Median({9, 1, 5}), 5);
    EXPECT_EQ(Median({40, 10, 30, 20}), 25);
    EXPECT_EQ(Median({7}), 7);
}

}  // namespace
