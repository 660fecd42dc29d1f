#include "imported_calls.h"

#include <psapi.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace {

// One counter as it stands in the process: its figures, the function it goes on to, and its code.
// The code raises `sequence` before and after it changes the figures, so that a read that finds
// it odd, or changed by the time it is read again, took them midway and is made again.
struct Counter {
    DWORD sequence;
    DWORD calls;
    DWORD firstArgumentSum;
    DWORD function;
    BYTE code[40];
};

std::runtime_error Failure(const std::string& what)
{
    return std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

template <typename Value>
Value ReadFrom(HANDLE process, const BYTE* at)
{
    Value value;
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, at, &value, sizeof value, &read) || read != sizeof value)
        throw Failure("cannot read the process's memory");
    return value;
}

void WriteTo(HANDLE process, BYTE* at, const void* bytes, std::size_t size)
{
    SIZE_T written = 0;
    if (!WriteProcessMemory(process, at, bytes, size, &written) || written != size)
        throw Failure("cannot write the process's memory");
}

std::string NameAt(HANDLE process, const BYTE* at)
{
    std::string name;
    for (char letter; name.size() < 256 && (letter = ReadFrom<char>(process, at + name.size())) != '\0';)
        name += letter;
    return name;
}

// The code of a counter at `counter` in the process: it adds the first argument (the word above
// the return address) and the call to its figures, between two raises of its sequence, and jumps
// on to the function, leaving the stack and every register but EAX, which a call does not keep,
// as they were.
void WriteCode(Counter& counter, const BYTE* at)
{
    const auto address = [&](std::size_t offset) {
        return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(at) + offset);
    };
    const DWORD sequence = address(offsetof(Counter, sequence));
    const DWORD sum = address(offsetof(Counter, firstArgumentSum));
    const DWORD calls = address(offsetof(Counter, calls));
    const DWORD function = address(offsetof(Counter, function));
    BYTE* code = counter.code;
    const BYTE load[] = {0x8B, 0x44, 0x24, 0x04};  // mov eax, [esp + 4]
    const BYTE add[] = {0xF0, 0x01, 0x05};          // lock add [address], eax
    const BYTE increment[] = {0xF0, 0xFF, 0x05};    // lock inc dword [address]
    const BYTE jump[] = {0xFF, 0x25};               // jmp [function]
    const auto put = [&](const void* bytes, std::size_t size) {
        std::memcpy(code, bytes, size);
        code += size;
    };
    put(increment, sizeof increment);
    put(&sequence, sizeof sequence);
    put(load, sizeof load);
    put(add, sizeof add);
    put(&sum, sizeof sum);
    put(increment, sizeof increment);
    put(&calls, sizeof calls);
    put(increment, sizeof increment);
    put(&sequence, sizeof sequence);
    put(jump, sizeof jump);
    put(&function, sizeof function);
    static_assert(3 + 4 + 4 + 3 + 4 + 3 + 4 + 3 + 4 + 2 + 4 <= sizeof counter.code, "the counter's code must fit");
}

// For each of the named functions, the import slots of the program of the process that hold it,
// by the names of its import table, read once.
std::vector<std::vector<BYTE*>> ImportSlots(HANDLE process, const std::vector<std::string>& functions)
{
    HMODULE program = nullptr;
    DWORD needed = 0;
    if (!EnumProcessModules(process, &program, sizeof program, &needed) || program == nullptr)
        throw Failure("cannot find the process's program in its memory");
    BYTE* const base = reinterpret_cast<BYTE*>(program);
    const auto dos = ReadFrom<IMAGE_DOS_HEADER>(process, base);
    const auto headers = ReadFrom<IMAGE_NT_HEADERS32>(process, base + dos.e_lfanew);
    const IMAGE_DATA_DIRECTORY imports = headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::vector<BYTE*>> slots(functions.size());
    for (DWORD at = imports.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto library = ReadFrom<IMAGE_IMPORT_DESCRIPTOR>(process, base + at);
        if (library.Name == 0)
            break;
        // The names stand apart from the slots, which the system has bound to the functions.
        const DWORD names = library.OriginalFirstThunk;
        if (names == 0)
            throw std::runtime_error("the program's import table has no names of what it imports");
        for (DWORD index = 0;; ++index) {
            const auto entry = ReadFrom<DWORD>(process, base + names + index * sizeof(DWORD));
            if (entry == 0)
                break;
            // By ordinal, or a name after its two-byte hint.
            if ((entry & IMAGE_ORDINAL_FLAG32) != 0)
                continue;
            const std::string name = NameAt(process, base + entry + 2);
            for (std::size_t i = 0; i < functions.size(); ++i) {
                if (name == functions[i])
                    slots[i].push_back(base + library.FirstThunk + index * sizeof(DWORD));
            }
        }
    }
    return slots;
}

void PointSlotAt(HANDLE process, BYTE* slot, const BYTE* counter)
{
    DWORD protection = 0;
    if (!VirtualProtectEx(process, slot, sizeof(DWORD), PAGE_READWRITE, &protection))
        throw Failure("cannot make the process's import slot writable");
    const auto address = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(counter));
    WriteTo(process, slot, &address, sizeof address);
    VirtualProtectEx(process, slot, sizeof(DWORD), protection, &protection);
}

}  // namespace

ImportedCalls::ImportedCalls(HANDLE process, const std::vector<std::string>& functions)
    : process_(process), functions_(functions.size()),
      counters_(static_cast<BYTE*>(VirtualAllocEx(process, nullptr, functions.size() * sizeof(Counter),
                                                  MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE)))
{
    if (counters_ == nullptr)
        throw Failure("cannot place counters in the process");
    const std::vector<std::vector<BYTE*>> slotsOf = ImportSlots(process, functions);
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const std::vector<BYTE*>& slots = slotsOf[i];
        if (slots.empty())
            throw std::runtime_error("the program does not import " + functions[i]);
        BYTE* const at = counters_ + i * sizeof(Counter);
        Counter counter{};
        counter.function = ReadFrom<DWORD>(process, slots.front());
        WriteCode(counter, at);
        WriteTo(process, at, &counter, sizeof counter);
        FlushInstructionCache(process, at, sizeof counter);
        for (BYTE* const slot : slots)
            PointSlotAt(process, slot, at + offsetof(Counter, code));
    }
}

std::vector<CallCount> ImportedCalls::Read() const
{
    // All the counters in one read, and read again: where no sequence has moved between the two
    // and none is midway, the figures are all of one moment (a watch held back between the
    // counters of two functions would see the launcher go on between them).
    const std::size_t size = functions_ * sizeof(Counter);
    std::vector<Counter> first(functions_), second(functions_);
    for (;;) {
        SIZE_T read = 0;
        if (!ReadProcessMemory(process_, counters_, first.data(), size, &read) || read != size ||
            !ReadProcessMemory(process_, counters_, second.data(), size, &read) || read != size)
            throw Failure("cannot read the process's memory");
        bool whole = true;
        for (std::size_t i = 0; i < functions_; ++i)
            whole = whole && (first[i].sequence & 1) == 0 && first[i].sequence == second[i].sequence;
        if (whole)
            break;
        Sleep(0);  // taken midway through a call: its figures are whole in a moment
    }
    std::vector<CallCount> counts;
    for (const Counter& counter : first)
        counts.push_back({counter.calls, counter.firstArgumentSum});
    return counts;
}
