#include "cp932.h"

#include <iconv.h>

#include <stdexcept>
#include <vector>

std::string Cp932(const std::string& utf8)
{
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no CP932");
    std::string input = utf8;
    std::vector<char> output(input.size() * 2 + 1);
    char* in = input.data();
    char* out = output.data();
    std::size_t inLeft = input.size();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        throw std::runtime_error("text has no CP932 form: " + utf8);
    return std::string(output.data(), out);
}
