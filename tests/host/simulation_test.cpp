// The simulation's own guard: a launcher that loops without sleeping would never end on a clock
// that moves only when slept, so the case fails with a message instead of hanging.
#include "simulation/simulation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(Simulation, FailsALauncherThatLoopsWithoutSleeping)
{
    simulation::Reset();
    try {
        for (;;)
            GetFileAttributesW(u"C:\\pkg\\_ISDEL.EXE");
        FAIL() << "the loop ended";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("without sleeping or waiting"), std::string::npos) << error.what();
    }
}

TEST(Simulation, LetsALauncherThatSleepsCallOnAndOn)
{
    simulation::Reset();
    simulation::AddFile(u"C:\\pkg\\_ISDEL.EXE", FILE_ATTRIBUTE_ARCHIVE, simulation::Never);
    // Retrying a file in use every 10 ms for a simulated half hour: far more calls than at one moment.
    for (int attempt = 0; attempt < 180000; ++attempt) {
        Sleep(10);
        ASSERT_FALSE(DeleteFileW(u"C:\\pkg\\_ISDEL.EXE"));
    }
}

}  // namespace
