// The self-test kit's last line: reads the GoogleTest XML report of each test program of the
// current folder (x_tests.xml for x_tests.exe), from the folder given as its argument where the
// reports lie elsewhere, and prints "N passed, N failed, N skipped" over all their cases. A
// program without a report (it crashed, or never ran) counts as one failed case; a skipped or
// disabled case is counted apart: it did not pass. A program that left programs running after
// its end (time_limit.exe's record x_tests.left-running.txt beside its report says which) counts
// as one more failed case, its record's line shown. When no case failed, it removes the cases'
// folders (e2e-work in the reports' folder): a passing run leaves nothing but its reports.
// A run in which no case ran (a filter that selects none) says so above the count. Above that
// come the figures the timed cases measured (their "figure: <what>" properties), a line each,
// "Figure: <what>: <figure>" (the word of the cases' own lines, "figure: ", in the kit's
// capital, so that its list is told from theirs), and what the cases noted of the system ("note: <what>"
// properties), "Note: <what>: <text>", each once.
// Exit status: 0 when no case failed and some passed.
#include "files.h"
#include "work_area.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Counts {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
};

// Counts the <testcase> elements of a report: those that failed, those that did not run
// (skipped with a reason, or disabled), and the rest, which passed.
Counts CountCases(const std::string& report)
{
    Counts counts;
    const std::string start = "<testcase ";
    for (std::size_t at = report.find(start); at != std::string::npos;) {
        const std::size_t next = report.find(start, at + start.size());
        const std::string testCase = report.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (testCase.find("<failure") != std::string::npos)
            ++counts.failed;
        else if (testCase.find("result=\"skipped\"") != std::string::npos ||
                 testCase.find("status=\"notrun\"") != std::string::npos)
            ++counts.skipped;
        else
            ++counts.passed;
        at = next;
    }
    return counts;
}

// The text of an XML attribute value as the reports escape it.
std::string Unescaped(const std::string& text)
{
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#x0A;", " "}, {"&#x0D;", ""}, {"&amp;", "&"}};
    std::string plain;
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& entity : entities) {
            const std::size_t length = std::strlen(entity.first);
            if (text.compare(at, length, entity.first) == 0) {
                plain += entity.second;
                at += length;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            plain += text[at++];
    }
    return plain;
}

// The properties of a report whose names begin with kind (say "figure: "), as lines
// "<heading><rest of the name>: <value>", in the report's order.
std::vector<std::string> Properties(const std::string& report, const std::string& kind, const std::string& heading)
{
    const std::string start = "<property name=\"" + kind;
    std::vector<std::string> lines;
    for (std::size_t at = report.find(start); at != std::string::npos; at = report.find(start, at + 1)) {
        const std::size_t nameEnd = report.find('"', at + start.size());
        const std::string valueStart = " value=\"";
        if (nameEnd == std::string::npos || report.compare(nameEnd + 1, valueStart.size(), valueStart) != 0)
            continue;
        const std::size_t valueEnd = report.find('"', nameEnd + 1 + valueStart.size());
        if (valueEnd == std::string::npos)
            continue;
        const std::size_t valueAt = nameEnd + 1 + valueStart.size();
        lines.push_back(heading + Unescaped(report.substr(at + start.size(), nameEnd - at - start.size())) +
                        ": " + Unescaped(report.substr(valueAt, valueEnd - valueAt)));
    }
    return lines;
}

// A file's bytes, read through the wide API (the kit may be unpacked in a folder whose name the
// ANSI code page cannot hold); empty where there is none.
std::string FileTextIfAny(const std::wstring& path)
{
    try {
        return ReadFileBytes(path);
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring reports = argc > 1 ? std::wstring(argv[1]) + L"\\" : L"";
    Counts total;
    std::vector<std::string> figures;
    std::vector<std::string> notes;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(L"*_tests.exe", &entry);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileW(search, &entry)) {
        const std::wstring program = entry.cFileName;
        const std::wstring stem = reports + program.substr(0, program.rfind(L'.'));
        std::string leftRunning = FileTextIfAny(stem + L".left-running.txt");
        if (!leftRunning.empty()) {
            leftRunning.erase(leftRunning.find_last_not_of("\r\n") + 1);
            std::printf("%s: counted as one failed case\n", leftRunning.c_str());
            ++total.failed;
        }
        const std::string text = FileTextIfAny(stem + L".xml");
        if (text.find("<testsuites") == std::string::npos) {
            std::printf("%ls wrote no report: counted as one failed case\n", program.c_str());
            ++total.failed;
            continue;
        }
        for (const std::string& figure : Properties(text, "figure: ", "Figure: "))
            figures.push_back(figure);
        for (const std::string& note : Properties(text, "note: ", "Note: ")) {
            if (std::find(notes.begin(), notes.end(), note) == notes.end())
                notes.push_back(note);
        }
        const Counts counts = CountCases(text);
        total.passed += counts.passed;
        total.failed += counts.failed;
        total.skipped += counts.skipped;
    }
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    const bool passed = total.failed == 0 && total.passed > 0;
    if (passed)
        RemoveTree(reports + WorkFolderName);
    for (const std::vector<std::string>* lines : {&figures, &notes}) {
        for (const std::string& line : *lines)
            std::printf("%s\n", line.c_str());
    }
    if (total.passed + total.failed + total.skipped == 0)
        std::printf("No case ran: the arguments (a --gtest_filter, say) selected none.\n");
    std::printf("%d passed, %d failed, %d skipped\n", total.passed, total.failed, total.skipped);
    return passed ? 0 : 1;
}
