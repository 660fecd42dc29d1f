#pragma once

#include <gtest/gtest.h>

#include <string>

// The running test's name, fit for a folder name: each case works in a folder of its own.
inline std::string CaseName()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return name;
}
