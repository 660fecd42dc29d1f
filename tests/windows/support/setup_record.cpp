/*
 * Parses the setup's record by line position: five lines from its start, then an optional line for
 * its end. Watchers poll through TryReadSetupRecord, which turns a failed or still empty read into
 * false.
 */
#include "files.h"
#include "stand_in_setup_protocol.h"
#include "text.h"

#include <sstream>
#include <stdexcept>

SetupRecord ReadSetupRecord(const std::wstring& path)
{
    std::istringstream lines(ReadFileBytes(path));
    SetupRecord record;
    std::string line;
    std::getline(lines, line);
    record.commandLine = FromUtf8(line);
    std::getline(lines, line);
    record.currentDirectory = FromUtf8(line);
    std::getline(lines, line);
    record.modulePath = FromUtf8(line);
    std::string started;
    std::getline(lines, started);
    // A missing line reads as 0, which TryReadSetupRecord takes for no record yet; text that is no
    // number makes stoull throw.
    record.startedAt = started.empty() ? 0 : std::stoull(started);
    std::string errorMode;
    std::getline(lines, errorMode);
    record.errorMode = errorMode.empty() ? 0 : static_cast<unsigned>(std::stoul(errorMode));
    std::string last;
    record.ended = std::getline(lines, last) && last.rfind("ended ", 0) == 0;
    // "ended 42 2 words" is cut to "42 2 words"; without an end line, "0 0" yields endedAt 0 and
    // NotUp.
    std::istringstream end(record.ended ? last.substr(6) : "0 0");
    int window = 0;
    end >> record.endedAt >> window >> std::ws;
    record.installerWindow = window == 1   ? InstallerWindowAtTheEnd::Up
                             : window == 2 ? InstallerWindowAtTheEnd::SystemGaveNone
                                           : InstallerWindowAtTheEnd::NotUp;
    std::getline(end, record.handOver);
    return record;
}

bool TryReadSetupRecord(const std::wstring& path, SetupRecord& record)
{
    try {
        record = ReadSetupRecord(path);
        return record.startedAt != 0;
    } catch (const std::exception&) {
        return false;  // not there yet, or in the middle of being renamed into place
    }
}
