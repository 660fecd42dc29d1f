// The main of the kit's test programs. GoogleTest opens its XML report through the ANSI API, so
// in a folder whose name the system's code page cannot hold it writes none; here the report
// asked for with --gtest_output=xml:<file> is written through the wide API instead, in the form
// GoogleTest gives it (what report_summary.exe and report viewers read).
#include "files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::string Escaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\n': escaped += "&#x0A;"; break;
        case '\r': escaped += "&#x0D;"; break;
        default:
            // Other control characters have no place in XML 1.0.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                escaped += c;
        }
    }
    return escaped;
}

std::string Seconds(testing::TimeInMillis milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(milliseconds) / 1000);
    return text;
}

class WideXmlReport : public testing::EmptyTestEventListener {
public:
    explicit WideXmlReport(std::wstring path) : path_(std::move(path)) {}

    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" +
                          std::to_string(unit.reportable_test_count()) + "\" failures=\"" +
                          std::to_string(unit.failed_test_count()) + "\" disabled=\"" +
                          std::to_string(unit.reportable_disabled_test_count()) + "\" errors=\"0\" time=\"" +
                          Seconds(unit.elapsed_time()) + "\" name=\"AllTests\">\n";
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            const testing::TestSuite& suite = *unit.GetTestSuite(s);
            if (suite.reportable_test_count() == 0)
                continue;
            xml += "  <testsuite name=\"" + Escaped(suite.name()) + "\" tests=\"" +
                   std::to_string(suite.reportable_test_count()) + "\" failures=\"" +
                   std::to_string(suite.failed_test_count()) + "\" disabled=\"" +
                   std::to_string(suite.reportable_disabled_test_count()) + "\" skipped=\"" +
                   std::to_string(suite.skipped_test_count()) + "\" errors=\"0\" time=\"" +
                   Seconds(suite.elapsed_time()) + "\">\n";
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const testing::TestInfo& test = *suite.GetTestInfo(t);
                if (test.is_reportable())
                    xml += TestCase(suite, test);
            }
            xml += "  </testsuite>\n";
        }
        xml += "</testsuites>\n";
        try {
            WriteFileBytes(path_, xml);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "no XML report: %s\n", error.what());
        }
    }

private:
    static std::string TestCase(const testing::TestSuite& suite, const testing::TestInfo& test)
    {
        const testing::TestResult& result = *test.result();
        std::string xml = "    <testcase name=\"" + Escaped(test.name()) + "\" status=\"" +
                          (test.should_run() ? "run" : "notrun") + "\" result=\"" +
                          (!test.should_run() ? "suppressed" : result.Skipped() ? "skipped" : "completed") +
                          "\" time=\"" + Seconds(result.elapsed_time()) + "\" classname=\"" +
                          Escaped(suite.name()) + "\"";
        std::string inner;
        if (result.test_property_count() > 0) {
            inner += "      <properties>\n";
            for (int p = 0; p < result.test_property_count(); ++p) {
                const testing::TestProperty& property = result.GetTestProperty(p);
                inner += "        <property name=\"" + Escaped(property.key()) + "\" value=\"" +
                         Escaped(property.value()) + "\"/>\n";
            }
            inner += "      </properties>\n";
        }
        for (int i = 0; i < result.total_part_count(); ++i) {
            const testing::TestPartResult& part = result.GetTestPartResult(i);
            const std::string where = std::string(part.file_name() ? part.file_name() : "unknown file") + ":" +
                                      std::to_string(part.line_number());
            if (part.failed())
                inner += "      <failure message=\"" + Escaped(where + "\n" + part.summary()) + "\" type=\"\">" +
                         Escaped(where + "\n" + part.message()) + "</failure>\n";
            else if (part.skipped())
                inner += "      <skipped message=\"" + Escaped(where + "\n" + part.message()) + "\"/>\n";
        }
        return xml + (inner.empty() ? "/>\n" : ">\n" + inner + "    </testcase>\n");
    }

    std::wstring path_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Taken out before GoogleTest sees it, so that it does not try the ANSI path itself; read
    // from the wide command line, since the report may lie in a folder (the kit's, or one of its
    // own under %TEMP%) whose name the ANSI code page cannot hold.
    const wchar_t xmlOption[] = L"--gtest_output=xml:";
    const std::size_t optionLength = sizeof xmlOption / sizeof xmlOption[0] - 1;
    std::wstring reportPath;
    int wideCount = 0;
    wchar_t** wideArguments = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    for (int i = 1; wideArguments != nullptr && i < wideCount; ++i) {
        if (std::wcsncmp(wideArguments[i], xmlOption, optionLength) == 0) {
            // A relative path is taken from the folder the program starts in.
            wchar_t fullPath[MAX_PATH];
            if (GetFullPathNameW(wideArguments[i] + optionLength, MAX_PATH, fullPath, nullptr) != 0)
                reportPath = fullPath;
        }
    }
    LocalFree(wideArguments);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_output=xml:", optionLength) != 0)
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;

    testing::InitGoogleTest(&argc, argv);
    if (!reportPath.empty())
        testing::UnitTest::GetInstance()->listeners().Append(new WideXmlReport(reportPath));
    return RUN_ALL_TESTS();
}
