// Fuzzes the launcher's own path against a small model of what must come of it: the input is
// a module path as UTF-16LE units (any units, unpaired surrogates included). The folder prefix
// ends behind the last ':', '\' or '/' unit; a name equal to "SETUP.EXE" with ASCII letters
// folded starts nothing; a path longer than 250 units, or none, starts nothing. The path code is checked
// on its own, on strings and buffers of exact size (so that ASan sees any access past them),
// and the whole launcher on the simulated platform.
#include "launcher.h"
#include "paths.h"
#include "simulation/simulation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const std::u16string StartFailedText = u"プロセスを起動できません - ";
const std::u16string PathTooLongText = u"パス名が長すぎます";
// The model's own limit, not the launcher's constant: a wrong limit there must show here.
constexpr std::size_t LongestAcceptedPath = 250;
const std::u16string NoModulePathText = u"プログラムファイル名を取得できません";

std::size_t ModelPrefixLength(const std::u16string& path)
{
    const std::size_t last = path.find_last_of(u":\\/");
    return last == std::u16string::npos ? 0 : last + 1;
}

bool ModelIsTheSetupsName(std::u16string name)
{
    for (char16_t& c : name) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return name == u"SETUP.EXE";
}

std::unique_ptr<WCHAR[]> ExactCopy(const std::u16string& text)
{
    std::unique_ptr<WCHAR[]> copy(new WCHAR[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

void CheckPathCode(const std::u16string& path, std::size_t prefix, bool isTheSetupsName)
{
    Check(FolderPrefixLength(ExactCopy(path).get()) == prefix);
    Check(IsNamedLikeTheSetup(ExactCopy(path).get()) == isTheSetupsName);

    // The compositions only ever see module paths that passed the length check.
    if (path.size() > LongestAcceptedPath)
        return;
    const auto modulePath = ExactCopy(path);
    std::unique_ptr<WCHAR[]> commandBuffer(new WCHAR[CommandBufferSize]);
    ComposeSetupCommandLine(modulePath.get(), commandBuffer.get());
    Check(std::u16string(commandBuffer.get()) == u"\"" + path.substr(0, prefix) + u"SETUP.EXE\"");
    ComposeLeftoverPath(modulePath.get(), commandBuffer.get());
    Check(std::u16string(commandBuffer.get()) == path.substr(0, prefix) + u"_ISDEL.EXE");
}

void CheckLauncher(const std::u16string& path, std::size_t prefix, bool isTheSetupsName)
{
    const std::u16string folder = path.substr(0, prefix);
    simulation::Reset();
    simulation::SetModulePath(path);
    simulation::AddWindow(u"InstallShield_Win", 0);
    simulation::AddFile(folder + u"_ISDEL.EXE");

    static char noArguments[] = "";
    const int status = WinMain(nullptr, nullptr, noArguments, 1);

    const auto& boxes = simulation::MessageBoxes();
    const auto& creations = simulation::ProcessCreations();
    const std::u16string quotedSetup = u"\"" + folder + u"SETUP.EXE\"";
    // An empty path is what the platform gives back when it has none.
    if (path.empty()) {
        Check(status == 1 && creations.empty() && boxes.size() == 1 && boxes[0].text == NoModulePathText);
    } else if (path.size() > LongestAcceptedPath) {
        Check(status == 1 && creations.empty() && boxes.size() == 1 && boxes[0].text == PathTooLongText);
    } else if (isTheSetupsName) {
        Check(status == 1 && creations.empty() && boxes.size() == 1 && boxes[0].text == StartFailedText + quotedSetup);
    } else {
        Check(status == 0 && boxes.empty() && creations.size() == 1 && creations[0].commandLine == quotedSetup);
        Check(!simulation::FileExists(folder + u"_ISDEL.EXE"));
        return;
    }
    Check(simulation::FileExists(folder + u"_ISDEL.EXE"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Little-endian units; a string is what comes before the first NUL unit.
    std::u16string path;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == u'\0')
            break;
        path += unit;
    }
    const std::size_t prefix = ModelPrefixLength(path);
    const bool isTheSetupsName = ModelIsTheSetupsName(path.substr(prefix));
    CheckPathCode(path, prefix, isTheSetupsName);
    CheckLauncher(path, prefix, isTheSetupsName);
    return 0;
}
