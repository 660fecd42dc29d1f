// Build check of the shipped file itself: what a package author drops beside a setup must be a
// 32-bit GUI program that needs nothing but system DLLs.
#include "files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

namespace {

class PortableExecutable {
public:
    explicit PortableExecutable(const std::string& path) : bytes_(ReadFileBytes(path))
    {
        const auto& dos = At<IMAGE_DOS_HEADER>(0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE || At<DWORD>(dos.e_lfanew) != IMAGE_NT_SIGNATURE)
            throw std::runtime_error("not a PE file");
        headersOffset_ = dos.e_lfanew;
    }

    const IMAGE_FILE_HEADER& FileHeader() const { return At<IMAGE_NT_HEADERS32>(headersOffset_).FileHeader; }
    const IMAGE_OPTIONAL_HEADER32& OptionalHeader() const
    {
        return At<IMAGE_NT_HEADERS32>(headersOffset_).OptionalHeader;
    }

    // The names of the DLLs in the import directory, upper-cased.
    std::set<std::string> ImportedDlls() const
    {
        std::set<std::string> names;
        const IMAGE_DATA_DIRECTORY& directory = OptionalHeader().DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (directory.VirtualAddress == 0)
            return names;
        for (std::size_t offset = FileOffset(directory.VirtualAddress);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto& descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(offset);
            if (descriptor.Name == 0)
                break;
            std::string name(&bytes_.at(FileOffset(descriptor.Name)));
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            names.insert(name);
        }
        return names;
    }

private:
    template <typename T>
    const T& At(std::size_t offset) const
    {
        if (offset + sizeof(T) > bytes_.size())
            throw std::runtime_error("truncated PE file");
        return *reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    std::size_t FileOffset(DWORD rva) const
    {
        const std::size_t sections = headersOffset_ + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                     FileHeader().SizeOfOptionalHeader;
        for (WORD i = 0; i < FileHeader().NumberOfSections; ++i) {
            const auto& section = At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
            const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + size)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        throw std::runtime_error("address outside every section");
    }

    std::string bytes_;
    std::size_t headersOffset_;
};

TEST(ShippedExecutable, IsA32BitGuiProgramImportingOnlySystemDlls)
{
    const PortableExecutable launcher(BuildFolder() + "\\launcher.exe");

    EXPECT_EQ(launcher.FileHeader().Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(launcher.OptionalHeader().Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(launcher.OptionalHeader().Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(launcher.ImportedDlls(), (std::set<std::string>{"KERNEL32.DLL", "USER32.DLL", "MSVCRT.DLL"}));
}

}  // namespace
