// How a run talks to message_box_reader.exe: the statuses it ends with, and how it writes what it
// read of a box.
#pragma once

#include <string>

constexpr int BoxReaderRead = 0;          // a box was read
constexpr int BoxReaderNoBox = 1;         // none came: the process ended without one, or time ran out
constexpr int BoxReaderFailed = 2;        // bad usage, or a failure of its own
constexpr int BoxReaderMadeNoWindow = 3;  // keeping the desktop, it could make no window

// How message_box_reader writes what it read: the caption, the text, the icon and the buttons
// as UTF-8, a line each, then the text's ANSI bytes to the end of the file.
struct BoxReading {
    std::wstring caption;
    std::wstring text;
    std::wstring icon;
    std::wstring buttons;
    std::string ansiText;
};
std::string BoxReadingBytes(const BoxReading& reading);
BoxReading BoxReadingOf(const std::string& bytes);
