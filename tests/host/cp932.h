// The code page 932 (Shift_JIS) bytes of a UTF-16 text, converted by the host's iconv: what a
// reader through the ANSI API gets on a Japanese system, checked independently of the platform.
#pragma once

#include <string>

std::string Cp932(const std::u16string& text);
