/*
 * Checks FolderPrefixLength against a table of paths. The expected result counts the UTF-16 units
 * up to and including the last ':', '\' or '/', and is 0 when there is none. One parameterised
 * test runs for each row, which supplies the path, the count and the description that names the
 * test. Rows with paired and unpaired surrogates and with look-alike characters make sure that
 * only those three units end a prefix.
 */
#include "paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct PrefixCase {
    const char* description;
    std::u16string path;
    std::size_t expected;  // in UTF-16 units
};

// "📦" (U+1F4E6) is the surrogate pair D83D DCE6; "ソ" and "表" end in a 0x5C byte in code page
// 932; "한국어" and "Zoë" have no form there at all.
const PrefixCase PrefixCases[] = {
    {"folder and file", u"C:\\pkg\\start.exe", 7},
    {"drive colon is the last separator", u"C:start.exe", 2},
    {"slash before the last backslash", u"C:\\a/b\\c.exe", 7},
    {"slash after the last backslash", u"C:\\a\\b/c.exe", 7},
    {"forward slashes only", u"/pkg/disk1/start.exe", 11},
    {"UNC path", u"\\\\server\\share\\pkg\\start.exe", 19},
    {"path ending in a separator", u"C:\\pkg\\", 7},
    {"empty string", u"", 0},
    {"no separator", u"start.exe", 0},
    {"folder name of Shift_JIS 0x5C trail-byte characters", u"C:\\ソフト表\\表ソ.exe", 8},
    {"folder names that code page 932 cannot hold", u"C:\\Users\\Zoë\\한국어\\start.exe", 17},
    {"surrogate pair in the folder name", u"C:\\📦 pkg\\start.exe", 10},
    {"surrogate pair right before the separator", u"C:\\pkg📦\\start.exe", 9},
    {"surrogate pair in the file name", u"C:\\pkg\\📦.exe", 7},
    {"characters outside the BMP only", u"\\📦📦\\📦", 6},
    {"unpaired high surrogate before a separator", u"C:\\a\xD83D\\start.exe", 6},
    {"unpaired low surrogate before a separator", u"C:\\a\xDCE6\\start.exe", 6},
    {"high surrogate at the end of the string", u"C:\\pkg\\a\xD83D", 7},
    {"full-width solidus and yen sign are no separators", u"C:\\a\uFF0Fb\u00A5c\uFF3Cd.exe", 3},
};

// GoogleTest finds this overload through the namespace of PrefixCase, so the two must stay
// together for a failure to show the description.
void PrintTo(const PrefixCase& prefix, std::ostream* out) { *out << prefix.description; }

class FolderPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(FolderPrefix, EndsBehindTheLastSeparator)
{
    // An exact-size copy, so that a scan running past the NUL is caught by ASan.
    const std::u16string& path = GetParam().path;
    std::unique_ptr<WCHAR[]> exact(new WCHAR[path.size() + 1]);
    std::copy(path.c_str(), path.c_str() + path.size() + 1, exact.get());
    EXPECT_EQ(FolderPrefixLength(exact.get()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderPrefix, testing::ValuesIn(PrefixCases),
                         [](const testing::TestParamInfo<PrefixCase>& info) {
                             // Test names allow only letters, digits and underscores, and must be
                             // unique in the suite: "UNC path" becomes UNC_path. Descriptions that
                             // differ only in punctuation would therefore collide.
                             std::string name;
                             for (const char* c = info.param.description; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
