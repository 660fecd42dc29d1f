/*
 * Converts between UTF-16 and UTF-8 or code page 932 through the Windows API, and tests whether
 * the ANSI code page can hold a text. Each conversion calls the API twice: without a buffer to
 * learn the length, then to fill a string of that size.
 */
#include "text.h"

#include <stdexcept>

std::string Utf8(const std::wstring& text)
{
    // The size is passed explicitly, so no terminating null is counted or written. Empty text
    // gives length 0 and so an empty result.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

std::wstring FromUtf8(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

std::string Cp932(const std::wstring& text)
{
    BOOL usedDefault = FALSE;
    // The flag keeps a character without an exact form from becoming a lookalike; it becomes the
    // default character instead, which sets usedDefault.
    const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, &usedDefault);
    std::string bytes(length, '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), bytes.data(), length,
                        nullptr, &usedDefault);
    // No bytes for a text that is not empty means that the call itself failed.
    if (usedDefault || (!text.empty() && bytes.empty()))
        throw std::runtime_error("no code page 932 form: " + Utf8(text));
    return bytes;
}

bool AnsiCodePageHolds(const std::wstring& text)
{
    // Where the ANSI code page is UTF-8, every text has its form there (and the flags are refused).
    if (GetACP() == CP_UTF8)
        return true;
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, &usedDefault);
    return (length != 0 || text.empty()) && !usedDefault;
}
