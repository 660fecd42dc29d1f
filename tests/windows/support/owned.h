// Owners of what a test case opens or starts besides handles (see handles.h), so that however
// the case ends its jobs are ended, its desktops closed and its threads joined: a joinable
// std::thread destroyed unjoined ends the whole test program.
#pragma once

#include "handles.h"
#include "processes.h"

#include <windows.h>

#include <thread>
#include <utility>

// A job for the programs of one launcher run: what the launcher starts, and what that starts in
// turn, is the job's from its start (no process of the run can break away from it), so that the
// whole run is known exactly and ended when the owner goes, a setup left running or a chain of
// launchers that start themselves. Its completion port reports each process that joins it once,
// by id, from the job's start.
class OwnedJob {
public:
    OwnedJob();
    OwnedJob(const OwnedJob&) = delete;
    OwnedJob& operator=(const OwnedJob&) = delete;
    ~OwnedJob() { EndJob(job_.Get()); }

    HANDLE Get() const { return job_.Get(); }

    // What the job's port reported: a process that joined the job, by id, or another event (a
    // process that left it, the job left empty), which no watch needs.
    struct JobEvent {
        enum class Kind { Joined, Other } kind;
        DWORD processId;
    };
    // Waits up to the milliseconds for the port's next event: false where none came.
    bool NextEvent(DWORD milliseconds, JobEvent& event) const;
    // Forgets the events so far, for a watch that tells the processes that came before apart
    // otherwise.
    void ForgetEvents() const;

private:
    OwnedHandle job_;
    OwnedHandle port_;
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
