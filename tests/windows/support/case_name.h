#pragma once

#include <gtest/gtest.h>

#include <string>

// A short name of the running case, for its folder: its place among all the cases of the
// program, whatever the filter, so that case folders stay short (the kit may lie deep) and two
// cases never share one. The report keeps the full names.
inline std::string CaseName()
{
    const testing::UnitTest& unitTest = *testing::UnitTest::GetInstance();
    const testing::TestInfo* const current = unitTest.current_test_info();
    int place = 0;
    for (int suite = 0; suite < unitTest.total_test_suite_count(); ++suite) {
        const testing::TestSuite& testSuite = *unitTest.GetTestSuite(suite);
        for (int test = 0; test < testSuite.total_test_count(); ++test, ++place) {
            if (testSuite.GetTestInfo(test) == current)
                return std::to_string(place);
        }
    }
    return "unknown";
}
