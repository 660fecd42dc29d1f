/*
 * Converts UTF-16 text to code page 932 bytes in one iconv call, throwing if the converter is
 * unavailable or the text cannot be converted.
 */
#include "cp932.h"

#include <iconv.h>

#include <stdexcept>
#include <vector>

std::string Cp932(const std::u16string& text)
{
    iconv_t converter = iconv_open("CP932", "UTF-16LE");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no CP932");
    std::u16string input = text;
    // Two bytes suffice for each UTF-16 unit; the extra one keeps the buffer non-empty for empty
    // text.
    std::vector<char> output(input.size() * 2 + 1);
    char* in = reinterpret_cast<char*>(input.data());
    char* out = output.data();
    std::size_t inLeft = input.size() * sizeof(char16_t);
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        throw std::runtime_error("text has no CP932 form");
    return std::string(output.data(), out);
}
