/*
 * Converts UTF-8 to code page 932 by way of UTF-16, asking Windows for the length before each
 * conversion. Malformed UTF-8 gives length 0, which ends in the exception; an empty text simply
 * returns empty.
 */
#include "cp932.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

std::string Cp932(const std::string& utf8)
{
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                               static_cast<int>(utf8.size()), nullptr, 0);
    std::vector<wchar_t> wide(wideLength);
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideLength);
    const int length = WideCharToMultiByte(932, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string bytes(length, '\0');
    WideCharToMultiByte(932, 0, wide.data(), wideLength, bytes.data(), length, nullptr, nullptr);
    if (utf8.size() != 0 && bytes.empty())
        throw std::runtime_error("no code page 932 form");
    return bytes;
}
