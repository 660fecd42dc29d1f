#include "files.h"
#include "stand_in_setup_protocol.h"

#include <sstream>
#include <stdexcept>

SetupRecord ReadSetupRecord(const std::string& path)
{
    std::istringstream lines(ReadFileBytes(path));
    SetupRecord record;
    std::getline(lines, record.commandLine);
    std::getline(lines, record.currentDirectory);
    std::getline(lines, record.modulePath);
    std::string started;
    std::getline(lines, started);
    record.startedAt = started.empty() ? 0 : std::stoull(started);
    std::string last;
    record.ended = std::getline(lines, last) && last.rfind("ended ", 0) == 0;
    record.endedAt = record.ended ? std::stoull(last.substr(6)) : 0;
    return record;
}

bool TryReadSetupRecord(const std::string& path, SetupRecord& record)
{
    try {
        record = ReadSetupRecord(path);
        return record.startedAt != 0;
    } catch (const std::exception&) {
        return false;  // not there yet, or in the middle of being renamed into place
    }
}
