#pragma once

#include <string>

// The code page 932 bytes of a UTF-8 text, converted by the platform itself: an independent
// check of the bytes that the launcher holds.
std::string Cp932(const std::string& utf8);
