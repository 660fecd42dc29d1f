#include "box_reader_protocol.h"

#include "text.h"

#include <stdexcept>

std::string BoxReadingBytes(const BoxReading& reading)
{
    return Utf8(reading.caption) + "\n" + Utf8(reading.text) + "\n" + Utf8(reading.icon) + "\n" +
           Utf8(reading.buttons) + "\n" + reading.ansiText;
}

BoxReading BoxReadingOf(const std::string& bytes)
{
    std::string lines[4];
    std::size_t at = 0;
    for (std::string& line : lines) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            throw std::runtime_error("the message box reader wrote no whole reading");
        line = bytes.substr(at, end - at);
        at = end + 1;
    }
    return {FromUtf8(lines[0]), FromUtf8(lines[1]), FromUtf8(lines[2]), FromUtf8(lines[3]), bytes.substr(at)};
}
