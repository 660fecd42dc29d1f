// A test program that fails, planted into an unpacked self-test kit to show that the kit's
// last line and exit status report a failure.
#include <gtest/gtest.h>

TEST(Planted, Passes)
{
    SUCCEED();
}

TEST(Planted, Fails)
{
    FAIL() << "planted failure";
}

// Disabled: reported as not run, which the kit must not count as passed.
TEST(Planted, DISABLED_IsNotRun)
{
    SUCCEED();
}
