#include "files.h"
#include "stand_in_setup_protocol.h"

#include <sstream>

SetupRecord ReadSetupRecord(const std::string& path)
{
    std::istringstream lines(ReadFileBytes(path));
    SetupRecord record;
    std::getline(lines, record.commandLine);
    std::getline(lines, record.currentDirectory);
    std::getline(lines, record.modulePath);
    std::string last;
    record.ended = std::getline(lines, last) && last == "ended";
    return record;
}
