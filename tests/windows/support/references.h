// What deleting a file costs this machine at this moment, for the cases that time the launcher's
// deletion of its leftover: a reference file, released as the leftover is, that a thread of the
// case deletes as a sound launcher does.
#pragma once

#include "owned.h"
#include "removal_watch.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

// A file held open, without delete sharing, so that deleting it fails until it is released;
// and a watch of its removal.
class HeldFile {
public:
    // Throws (for run `run`) where the file cannot be held open.
    HeldFile(const std::wstring& path, int run);
    void Release();
    // Whether the close has returned.
    bool Released() const { return released_ != 0; }
    // From the release, once the close has returned, to the file seen gone, in milliseconds; 0
    // where it was gone by then. A busy machine can hold a close back for seconds, and the file
    // is not free before that. Throws where the file was not removed, or was before its release.
    double Latency(int run, const std::string& what);

private:
    OwnedHandle held_;
    std::atomic<ULONGLONG> releasing_{0};
    std::atomic<ULONGLONG> released_{0};
    RemovalWatch removal_;
};

// A reference file, released just after the leftover, that a thread deletes as a sound launcher
// does, trying every 10 ms, for up to a minute after its release, however long the run took to
// come to it. On a busy machine the moments between a release and the file seen gone are the
// machine's more than the launcher's, and they come in bursts that slow all the runs of a case
// together; both files take them. What releases it is what releases the leftover: a handle held
// on it closed, or a copy of the leftover's program ending (a program's file can be deleted only
// once the system has let go of its image, which may come a while after the end it records).
class Reference {
public:
    // A file held open until Release(). The file must be there.
    static std::unique_ptr<Reference> HeldOpen(const std::wstring& path, int run);
    // A program started from the file with those arguments, released by its end. The file must
    // be there.
    static std::unique_ptr<Reference> RunningProgram(const std::wstring& path, const std::wstring& arguments);
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    ~Reference();

    // Closes the held file; a program's file is released by the program's end.
    void Release();
    // From the release (the close returned, or the program's end) to the file seen gone, in
    // milliseconds, once the retrier has deleted it or given up. Throws where it was not removed.
    double Latency(int run);

private:
    Reference(const std::wstring& path, std::unique_ptr<HeldFile> held, OwnedProcess program);
    bool Released() const;
    void Retry();

    const std::wstring path_;
    std::unique_ptr<HeldFile> held_;  // or
    OwnedProcess program_;
    std::unique_ptr<RemovalWatch> programRemoval_;  // the held file has its own
    std::atomic<bool> stop_{false};
    JoiningThread retrier_;  // last: it starts once the rest is there
};
