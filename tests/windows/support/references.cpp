#include "references.h"

#include "processes.h"
#include "text.h"
#include "timed_runs.h"

HeldFile::HeldFile(const std::wstring& path, int run)
    : held_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr)),
      removal_(path)
{
    ThrowUnless(held_.Valid(), run, "cannot hold " + Utf8(path) + " open");
}

void HeldFile::Release()
{
    // The close is bracketed by two readings. A removal before the first is an error in Latency,
    // one between them counts as 0, and one 20000 units after the second is 2 ms.
    releasing_ = SystemTimeNow();
    held_.Close();
    released_ = SystemTimeNow();
}

double HeldFile::Latency(int run, const std::string& what)
{
    const ULONGLONG removedAt = removal_.RemovedAt();
    ThrowUnless(removedAt != 0, run, what + " was not removed");
    ThrowUnless(removedAt >= releasing_, run, what + " was removed before it was released");
    return removedAt > released_ ? Milliseconds(released_, removedAt) : 0;
}

std::unique_ptr<Reference> Reference::HeldOpen(const std::wstring& path, int run)
{
    return std::unique_ptr<Reference>(
        new Reference(path, std::make_unique<HeldFile>(path, run), OwnedProcess(nullptr)));
}

std::unique_ptr<Reference> Reference::RunningProgram(const std::wstring& path, const std::wstring& arguments)
{
    return std::unique_ptr<Reference>(new Reference(path, nullptr, StartProgram(path, arguments)));
}

Reference::Reference(const std::wstring& path, std::unique_ptr<HeldFile> held, OwnedProcess program)
    : path_(path), held_(std::move(held)), program_(std::move(program)),
      programRemoval_(held_ ? nullptr : std::make_unique<RemovalWatch>(path)), retrier_([this] { Retry(); })
{
}

// The flag must be set before the members go: retrier_ is destroyed first and joins its thread,
// which would otherwise keep retrying.
Reference::~Reference() { stop_ = true; }

void Reference::Release()
{
    if (held_)
        held_->Release();
}

bool Reference::Released() const
{
    return held_ ? held_->Released() : WaitForSingleObject(program_.Get(), 0) == WAIT_OBJECT_0;
}

void Reference::Retry()
{
    DWORD releasedAt = 0;
    while (!stop_) {
        Sleep(10);
        const bool released = Released();  // before the attempt: one that follows it counts
        if (DeleteFileW(path_.c_str()))
            return;
        if (released && releasedAt == 0)
            releasedAt = GetTickCount();
        // The minute runs from the first failed attempt after the release; until then releasedAt
        // is 0 and there is no limit.
        if (releasedAt != 0 && GetTickCount() - releasedAt > 60000)
            return;
    }
}

double Reference::Latency(int run)
{
    retrier_.Join();
    if (held_)
        return held_->Latency(run, "the reference");
    const ULONGLONG removedAt = programRemoval_->RemovedAt();
    ThrowUnless(removedAt != 0, run, "the reference program's file was not removed");
    return Milliseconds(TimesOf(program_.Get()).ended, removedAt);
}
