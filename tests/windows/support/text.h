// Conversions between the UTF-16 of the wide API, the UTF-8 of the tests' records and messages,
// and the ANSI code pages, done by the platform itself.
#pragma once

#include <windows.h>

#include <string>

std::string Utf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& utf8);

// The bytes of text in code page 932, what a reader through the ANSI API gets on a Japanese
// system: an independent check of the Shift_JIS bytes a box shows there.
std::string Cp932(const std::wstring& text);

// Whether the system's ANSI code page holds every character of text as it is: no best-fit
// stand-in ("e" for "ë"), no default character ("?").
bool AnsiCodePageHolds(const std::wstring& text);
