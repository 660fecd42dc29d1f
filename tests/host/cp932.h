// Expected texts, converted from UTF-8 by the host's iconv: an independent check of the
// Shift_JIS bytes that the launcher holds.
#pragma once

#include <string>

std::string Cp932(const std::string& utf8);
