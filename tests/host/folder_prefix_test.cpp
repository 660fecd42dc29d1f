#include "paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PrefixCase {
    const char* description;
    std::string path;
    std::size_t expected;
};

// "ソ" is 0x83 0x5C and "表" is 0x95 0x5C in code page 932: their trail byte is a backslash.
const PrefixCase PrefixCases[] = {
    {"folder and file", "C:\\pkg\\start.exe", 7},
    {"drive colon is the last separator", "C:start.exe", 2},
    {"slash before the last backslash", "C:\\a/b\\c.exe", 7},
    {"slash after the last backslash", "C:\\a\\b/c.exe", 7},
    {"forward slashes only", "/pkg/disk1/start.exe", 11},
    {"UNC path", "\\\\server\\share\\pkg\\start.exe", 19},
    {"path ending in a separator", "C:\\pkg\\", 7},
    {"empty string", "", 0},
    {"no separator", "start.exe", 0},
    {"folder name with a 0x5C trail byte", "C:\\\x83\x5c\x83\x74\x83\x67\\start.exe", 10},
    {"folder name ending in a 0x5C trail byte", "C:\\\x95\x5c\\start.exe", 6},
    {"file name with a 0x5C trail byte", "C:\\pkg\\\x95\x5c\x8e\xa6.exe", 7},
    {"file name of trail-byte characters only", "C:\\pkg\\\x83\x5c\x95\x5c", 7},
    {"lead byte cut off by the end of the string", "C:\\pkg\\a\x83", 7},
    {"single-byte katakana are not lead bytes", "C:\\\xb1\xb2\\start.exe", 6},
};

void PrintTo(const PrefixCase& prefix, std::ostream* out) { *out << prefix.description; }

class FolderPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(FolderPrefix, EndsBehindTheLastRealSeparator)
{
    // An exact-size copy, so that a scan running past the NUL is caught by ASan.
    const std::string& path = GetParam().path;
    std::unique_ptr<char[]> exact(new char[path.size() + 1]);
    std::copy(path.c_str(), path.c_str() + path.size() + 1, exact.get());
    EXPECT_EQ(FolderPrefixLength(exact.get()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderPrefix, testing::ValuesIn(PrefixCases),
                         [](const testing::TestParamInfo<PrefixCase>& info) {
                             std::string name;
                             for (const char* c = info.param.description; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
