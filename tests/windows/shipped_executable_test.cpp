// Build check of the shipped file itself: what a package author drops beside a setup must be a
// 32-bit GUI program that needs nothing but system DLLs, and says what it is and what it needs.
#include "files.h"
#include "text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// Reads the file as it lies on disk, without loading it. Header offsets are used directly, while
// addresses stored inside the headers are memory addresses and must pass through FileOffset first.
// The references handed out point into bytes_, so they last only as long as the object.
class PortableExecutable {
public:
    explicit PortableExecutable(const std::wstring& path) : bytes_(ReadFileBytes(path))
    {
        const auto& dos = At<IMAGE_DOS_HEADER>(0);
        // The signature is looked up only once the DOS magic matches, because e_lfanew means
        // nothing in another kind of file.
        if (dos.e_magic != IMAGE_DOS_SIGNATURE || At<DWORD>(dos.e_lfanew) != IMAGE_NT_SIGNATURE)
            throw std::runtime_error("not a PE file");
        headersOffset_ = dos.e_lfanew;
    }

    // The file header has the same place and layout in 32-bit and 64-bit images, so Machine can be
    // read before the bitness is known.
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
        // Only the start of the table is translated; the descriptors lie one after another from
        // there. The table stores no count: a descriptor without a name ends it.
        for (std::size_t offset = FileOffset(directory.VirtualAddress);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto& descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(offset);
            if (descriptor.Name == 0)
                break;
            // Copies up to the name's zero byte; at() throws if the name would start beyond the
            // file.
            std::string name(&bytes_.at(FileOffset(descriptor.Name)));
            // Import tables keep whatever case the linker wrote, so names are compared in one
            // case.
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            names.insert(name);
        }
        return names;
    }

private:
    template <typename T>
    const T& At(std::size_t offset) const
    {
        // An item may end exactly at the end of the file: in 100 bytes a DWORD at 96 is accepted,
        // one at 97 throws.
        if (offset + sizeof(T) > bytes_.size())
            throw std::runtime_error("truncated PE file");
        return *reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    // Turns a memory address into a file position through the section that holds it. With a
    // section at address 0x2000 whose data starts at 0x600 in the file, 0x2010 becomes 0x610.
    std::size_t FileOffset(DWORD rva) const
    {
        // The section table follows the optional header, whose length the file itself states. With
        // headers at 128 and an optional header of 224 bytes it starts at 128 + 24 + 224 = 376.
        const std::size_t sections = headersOffset_ + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                     FileHeader().SizeOfOptionalHeader;
        for (WORD i = 0; i < FileHeader().NumberOfSections; ++i) {
            const auto& section = At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
            // Either size can be the larger: raw data is padded to the file alignment, and memory
            // can run on past the raw data with zeros.
            const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + size)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        throw std::runtime_error("address outside every section");
    }

    std::string bytes_;
    // Set once both signatures have matched; the later header and section lookups start from it.
    std::size_t headersOffset_;
};

// The import sets must be equal, so a DLL that is no longer imported fails the test just as a new
// one does.
TEST(ShippedExecutable, IsA32BitGuiProgramImportingOnlySystemDlls)
{
    const PortableExecutable launcher(BuildFolder() + L"\\launcher.exe");

    EXPECT_EQ(launcher.FileHeader().Machine, IMAGE_FILE_MACHINE_I386);
    // Confirms that the optional header has the 32-bit layout through which Subsystem and the
    // import directory are read.
    EXPECT_EQ(launcher.OptionalHeader().Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(launcher.OptionalHeader().Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(launcher.ImportedDlls(), (std::set<std::string>{"KERNEL32.DLL", "USER32.DLL", "MSVCRT.DLL"}));
}

// The bytes of one resource of the file, read through the platform's own resource loader.
std::string ResourceBytes(const std::wstring& path, LPCWSTR type, LPCWSTR name)
{
    // Opened as data, the program is mapped without running its code or loading its imports.
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (image == nullptr)
        throw std::runtime_error("cannot open launcher.exe as data");
    std::string bytes;
    // A resource that is not there leaves the result empty, which the caller checks for.
    if (HRSRC resource = FindResourceW(image, name, type)) {
        const char* data = static_cast<const char*>(LockResource(LoadResource(image, resource)));
        // The data belongs to the mapped image, so it is copied before FreeLibrary unmaps it.
        bytes.assign(data, SizeofResource(image, resource));
    }
    FreeLibrary(image);
    return bytes;
}

// The manifest is searched as plain text, not parsed, so a change of spacing or attribute order
// fails these checks even where the XML means the same.
TEST(ShippedExecutable, EmbedsItsManifest)
{
    const std::string manifest = ResourceBytes(BuildFolder() + L"\\launcher.exe", MAKEINTRESOURCEW(24),
                                               MAKEINTRESOURCEW(1));  // RT_MANIFEST, the process manifest
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"" EXPECTED_EXECUTION_LEVEL "\""), std::string::npos);
    const char* const supportedSystems[] = {
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    for (const char* system : supportedSystems)
        EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + system + "\"/>"), std::string::npos) << system;
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
    // Sharp at any display scale: per monitor where Windows reads dpiAwareness (10 from 1607),
    // dpiAware before that; each in its own namespace, or Windows ignores it.
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">"
                            "true/pm</dpiAware>"),
              std::string::npos);
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                            "PerMonitorV2, PerMonitor</dpiAwareness>"),
              std::string::npos);
    // Pins the nesting too: the settings sit directly inside the asm.v3 application element, with
    // dpiAware first.
    EXPECT_NE(manifest.find("<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings><dpiAware"),
              std::string::npos);
}

TEST(ShippedExecutable, CarriesItsVersionInformation)
{
    const std::wstring path = BuildFolder() + L"\\launcher.exe";
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_NE(size, 0u) << "no version resource";
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

    // VerQueryValueW returns pointers into data, so the buffer must outlive fixed and the strings
    // read below.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    // MAKELONG takes the low word first. Version 1.2.3 gives 0x00010002 here and 0x00030000 for
    // the low half.
    const DWORD expectedHigh = MAKELONG(EXPECTED_VERSION_MINOR, EXPECTED_VERSION_MAJOR);
    const DWORD expectedLow = MAKELONG(0, EXPECTED_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, expectedHigh);
    EXPECT_EQ(fixed->dwFileVersionLS, expectedLow);
    EXPECT_EQ(fixed->dwProductVersionMS, expectedHigh);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // Reads one string from this one language block. A missing field comes back empty, so the
    // checks below fail on it instead of following a null pointer.
    const auto text = [&](const wchar_t* field) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
        if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0)
            return std::string();
        return Utf8(value);
    };
    // The strings carry four parts, the last fixed at 0 like the low word of expectedLow: 1.2.3 is
    // expected as 1.2.3.0.
    const std::string version = std::to_string(EXPECTED_VERSION_MAJOR) + "." + std::to_string(EXPECTED_VERSION_MINOR) +
                                "." + std::to_string(EXPECTED_VERSION_PATCH) + ".0";
    EXPECT_EQ(text(L"FileVersion"), version);
    EXPECT_EQ(text(L"ProductVersion"), version);
    EXPECT_EQ(text(L"OriginalFilename"), "launcher.exe");
    EXPECT_FALSE(text(L"FileDescription").empty());
    EXPECT_FALSE(text(L"ProductName").empty());
    EXPECT_NE(text(L"LegalCopyright").find("Copyright"), std::string::npos);
}

}  // namespace
