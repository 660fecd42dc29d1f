// Fuzzes FolderPrefixLength, the two path compositions and the test for the setup's own name
// against a small model of their own: step over code page 932 double-byte characters,
// remember the end of the last separator, compare the rest in upper case.
// Every string and buffer is allocated to its exact size, so that ASan sees any access past it.
#include "launcher.h"
#include "paths.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::size_t ModelPrefixLength(const std::string& path)
{
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size();) {
        const unsigned char byte = static_cast<unsigned char>(path[i]);
        if (byte == ':' || byte == '\\' || byte == '/') {
            end = i + 1;
            ++i;
            continue;
        }
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        i += lead && i + 1 < path.size() ? 2 : 1;
    }
    return end;
}

std::unique_ptr<char[]> ExactCopy(const std::string& text)
{
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A string is what comes before the first NUL.
    const std::string input(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

    const std::size_t prefix = ModelPrefixLength(input);
    Check(FolderPrefixLength(ExactCopy(input).get()) == prefix);

    std::string name = input.substr(prefix);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Check(IsNamedLikeTheSetup(ExactCopy(input).get()) == (name == "SETUP.EXE"));

    // The compositions only ever see module paths that passed the length check.
    if (input.size() > MaxModulePathLength)
        return 0;
    const auto modulePath = ExactCopy(input);
    std::unique_ptr<char[]> commandBuffer(new char[CommandBufferSize]);

    ComposeSetupCommandLine(modulePath.get(), commandBuffer.get());
    Check(std::string(commandBuffer.get()) == "\"" + input.substr(0, prefix) + "SETUP.EXE\"");

    ComposeLeftoverPath(modulePath.get(), commandBuffer.get());
    Check(std::string(commandBuffer.get()) == input.substr(0, prefix) + "_ISDEL.EXE");
    return 0;
}
