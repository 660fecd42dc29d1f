// The support's own rules, which the launcher's cases stand on: which process belongs to a run's
// tree, and the median that judges the timed cases.
#include "processes.h"
#include "side_by_side.h"

#include <gtest/gtest.h>

namespace {

constexpr ULONGLONG Second = 10000000;  // in 100 ns units

struct TreeCase {
    const char* name;
    ListedProcess process;
    TreeMember member;
    bool startedByIt;
};

class TreeRule : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeRule, TakesAProcessStartedWhileItsParentRan)
{
    EXPECT_EQ(StartedBy(GetParam().process, GetParam().member), GetParam().startedByIt);
}

INSTANTIATE_TEST_SUITE_P(Cases, TreeRule, testing::Values(
    TreeCase{"WhileItRuns", {20, 10, 5 * Second}, {10, 1 * Second, 0}, true},
    TreeCase{"BeforeItEnded", {20, 10, 5 * Second}, {10, 1 * Second, 6 * Second}, true},
    // Under a reused id: started by a later process of the member's id, after the member ended.
    TreeCase{"AfterItEnded", {20, 10, 7 * Second}, {10, 1 * Second, 6 * Second}, false},
    TreeCase{"BeforeItStarted", {20, 10, 1 * Second}, {10, 2 * Second, 0}, false},
    TreeCase{"WhoseStartCannotBeReadYet", {20, 10, 0}, {10, 1 * Second, 0}, false},
    TreeCase{"OfAnotherParent", {20, 11, 5 * Second}, {10, 1 * Second, 0}, false},
    TreeCase{"TheMemberItself", {10, 10, 5 * Second}, {10, 1 * Second, 0}, false}),
    [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

TEST(Median, IsTheMiddleOfTheSortedValues)
{
    EXPECT_EQ(Median({9, 1, 5}), 5);
    EXPECT_EQ(Median({40, 10, 30, 20}), 25);
    EXPECT_EQ(Median({7}), 7);
}

}  // namespace
