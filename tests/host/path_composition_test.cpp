#include "launcher.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct CompositionCase {
    std::string modulePath;
    std::string commandLine;
    std::string leftoverPath;
};

const CompositionCase CompositionCases[] = {
    {"C:\\pkg\\start.exe", "\"C:\\pkg\\SETUP.EXE\"", "C:\\pkg\\_ISDEL.EXE"},
    {"C:start.exe", "\"C:SETUP.EXE\"", "C:_ISDEL.EXE"},
    {"C:\\a/b\\c.exe", "\"C:\\a/b\\SETUP.EXE\"", "C:\\a/b\\_ISDEL.EXE"},
    {"C:\\My Package\\start.exe", "\"C:\\My Package\\SETUP.EXE\"", "C:\\My Package\\_ISDEL.EXE"},
    {"start.exe", "\"SETUP.EXE\"", "_ISDEL.EXE"},
    {"", "\"SETUP.EXE\"", "_ISDEL.EXE"},
    // A launcher named "表示.exe" in folder "ソフト": neither trail byte 0x5C cuts the path.
    {"D:\\\x83\x5c\x83\x74\x83\x67\\\x95\x5c\x8e\xa6.exe", "\"D:\\\x83\x5c\x83\x74\x83\x67\\SETUP.EXE\"",
     "D:\\\x83\x5c\x83\x74\x83\x67\\_ISDEL.EXE"},
};

// The launcher's own buffer size, allocated exactly, so that ASan sees any write past it.
std::unique_ptr<char[]> CommandBuffer()
{
    std::unique_ptr<char[]> buffer(new char[CommandBufferSize]);
    std::fill(buffer.get(), buffer.get() + CommandBufferSize, '\x7f');
    return buffer;
}

TEST(PathComposition, QuotesTheSetupAndLeavesTheLeftoverPathBare)
{
    for (const CompositionCase& composition : CompositionCases) {
        SCOPED_TRACE(composition.modulePath);
        auto buffer = CommandBuffer();
        ComposeSetupCommandLine(composition.modulePath.c_str(), buffer.get());
        EXPECT_EQ(std::string(buffer.get()), composition.commandLine);
        // The leftover path overwrites the command line from the start of the same buffer.
        ComposeLeftoverPath(composition.modulePath.c_str(), buffer.get());
        EXPECT_EQ(std::string(buffer.get()), composition.leftoverPath);
    }
}

TEST(PathComposition, LongestAcceptedModulePathStaysInsideTheBuffer)
{
    // 250 bytes, the folder prefix being all but the one-letter file name.
    const std::string folder = "C:\\" + std::string(MaxModulePathLength - 5, 'f') + "\\";
    const std::string modulePath = folder + "a";
    ASSERT_EQ(modulePath.size(), MaxModulePathLength);

    auto buffer = CommandBuffer();
    ComposeSetupCommandLine(modulePath.c_str(), buffer.get());
    EXPECT_EQ(std::string(buffer.get()), "\"" + folder + "SETUP.EXE\"");
    EXPECT_EQ(std::string(buffer.get()).size(), 260u);

    ComposeLeftoverPath(modulePath.c_str(), buffer.get());
    EXPECT_EQ(std::string(buffer.get()), folder + "_ISDEL.EXE");

    // A path that is nothing but separators has the longest prefix of all.
    const std::string separators(MaxModulePathLength, '\\');
    ComposeSetupCommandLine(separators.c_str(), buffer.get());
    EXPECT_EQ(std::string(buffer.get()).size(), 1 + MaxModulePathLength + 9 + 1);
}

}  // namespace
