// Owners of what a test case opens or starts, so that however the case ends (an expectation
// that throws, a program that cannot start) its handles are closed and its threads joined:
// a joinable std::thread destroyed unjoined ends the whole test program.
#pragma once

#include "processes.h"

#include <windows.h>

#include <thread>
#include <utility>

// A kernel object handle, closed when its owner goes.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { Close(); }

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (Valid())
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// A started program, ended if it still runs when its owner goes (a case that failed while it ran).
class OwnedProcess {
public:
    explicit OwnedProcess(HANDLE process) : process_(process) {}
    ~OwnedProcess()
    {
        if (process_.Valid() && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.Get(), EndedByItsOwner);
    }

    HANDLE Get() const { return process_.Get(); }

    static constexpr UINT EndedByItsOwner = 99;

private:
    OwnedHandle process_;
};

// A job for the programs of one launcher run: what the launcher starts, and what that starts in
// turn, is the job's from its start (no process of the run can break away from it), so that the
// whole run is known exactly and ended when the owner goes, a setup left running or a chain of
// launchers that start themselves.
class OwnedJob {
public:
    OwnedJob() : job_(MakeRunJob()) {}
    OwnedJob(const OwnedJob&) = delete;
    OwnedJob& operator=(const OwnedJob&) = delete;
    ~OwnedJob() { EndJob(job_.Get()); }

    HANDLE Get() const { return job_.Get(); }

private:
    OwnedHandle job_;
};

// A desktop of a launcher run, closed when its owner goes.
class OwnedDesktop {
public:
    explicit OwnedDesktop(HDESK desktop) : desktop_(desktop) {}
    OwnedDesktop(const OwnedDesktop&) = delete;
    OwnedDesktop& operator=(const OwnedDesktop&) = delete;
    ~OwnedDesktop()
    {
        if (desktop_ != nullptr)
            CloseDesktop(desktop_);
    }

private:
    HDESK desktop_;
};

// A thread that is joined when its owner goes.
class JoiningThread {
public:
    template <typename Function>
    explicit JoiningThread(Function&& function) : thread_(std::forward<Function>(function))
    {
    }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;
    ~JoiningThread() { Join(); }

    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};
