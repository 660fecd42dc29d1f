#include "launcher.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct CompositionCase {
    std::u16string modulePath;
    std::u16string commandLine;
    std::u16string leftoverPath;
};

const CompositionCase CompositionCases[] = {
    {u"C:\\pkg\\start.exe", u"\"C:\\pkg\\SETUP.EXE\"", u"C:\\pkg\\_ISDEL.EXE"},
    {u"C:start.exe", u"\"C:SETUP.EXE\"", u"C:_ISDEL.EXE"},
    {u"C:\\a/b\\c.exe", u"\"C:\\a/b\\SETUP.EXE\"", u"C:\\a/b\\_ISDEL.EXE"},
    {u"C:\\My Package\\start.exe", u"\"C:\\My Package\\SETUP.EXE\"", u"C:\\My Package\\_ISDEL.EXE"},
    {u"start.exe", u"\"SETUP.EXE\"", u"_ISDEL.EXE"},
    {u"", u"\"SETUP.EXE\"", u"_ISDEL.EXE"},
    {u"D:\\ソフト\\表示.exe", u"\"D:\\ソフト\\SETUP.EXE\"", u"D:\\ソフト\\_ISDEL.EXE"},
    {u"C:\\Users\\Zoë\\한국어 📦\\start.exe", u"\"C:\\Users\\Zoë\\한국어 📦\\SETUP.EXE\"",
     u"C:\\Users\\Zoë\\한국어 📦\\_ISDEL.EXE"},
};

// The launcher's own buffer size, allocated exactly, so that ASan sees any write past it.
std::unique_ptr<WCHAR[]> CommandBuffer()
{
    std::unique_ptr<WCHAR[]> buffer(new WCHAR[CommandBufferSize]);
    std::fill(buffer.get(), buffer.get() + CommandBufferSize, u'\x7f');
    return buffer;
}

TEST(PathComposition, QuotesTheSetupAndLeavesTheLeftoverPathBare)
{
    for (const CompositionCase& composition : CompositionCases) {
        SCOPED_TRACE(testing::PrintToString(composition.modulePath));
        auto buffer = CommandBuffer();
        ComposeSetupCommandLine(composition.modulePath.c_str(), buffer.get());
        EXPECT_EQ(std::u16string(buffer.get()), composition.commandLine);
        // The leftover path overwrites the command line from the start of the same buffer.
        ComposeLeftoverPath(composition.modulePath.c_str(), buffer.get());
        EXPECT_EQ(std::u16string(buffer.get()), composition.leftoverPath);
    }
}

TEST(PathComposition, LongestAcceptedModulePathStaysInsideTheBuffer)
{
    // 250 units, the folder prefix being all but the one-letter file name; its folder name
    // ends in a surrogate pair, so that a pair is copied whole up to the separator.
    const std::u16string folder = u"C:\\" + std::u16string(MaxModulePathLength - 7, u'f') + u"📦\\";
    const std::u16string modulePath = folder + u"a";
    ASSERT_EQ(modulePath.size(), MaxModulePathLength);

    auto buffer = CommandBuffer();
    ComposeSetupCommandLine(modulePath.c_str(), buffer.get());
    EXPECT_EQ(std::u16string(buffer.get()), u"\"" + folder + u"SETUP.EXE\"");
    EXPECT_EQ(std::u16string(buffer.get()).size(), 260u);

    ComposeLeftoverPath(modulePath.c_str(), buffer.get());
    EXPECT_EQ(std::u16string(buffer.get()), folder + u"_ISDEL.EXE");

    // A path that is nothing but separators has the longest prefix of all.
    const std::u16string separators(MaxModulePathLength, u'\\');
    ComposeSetupCommandLine(separators.c_str(), buffer.get());
    EXPECT_EQ(std::u16string(buffer.get()).size(), 1 + MaxModulePathLength + 9 + 1);
}

}  // namespace
