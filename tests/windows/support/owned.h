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

// What a started program started, and what that started in turn, ended when the owner goes:
// a setup left running, or a chain of launchers that start themselves. Given the program once
// it runs; declared before the program's owner, so that the program is ended first.
class OwnedDescendants {
public:
    OwnedDescendants() = default;
    OwnedDescendants(const OwnedDescendants&) = delete;
    OwnedDescendants& operator=(const OwnedDescendants&) = delete;
    ~OwnedDescendants()
    {
        if (processId_ != 0)
            EndDescendantsOf(processId_, created_);
    }

    void Of(HANDLE process)
    {
        processId_ = GetProcessId(process);
        created_ = TimesOf(process).created;
    }

private:
    DWORD processId_ = 0;
    ULONGLONG created_ = 0;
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
