// When the launcher deleted a file, seen from a thread of the case's own: the moment that its
// timings are about, whatever the launcher's own end takes after it (on a busy machine,
// Wine takes a second and more to end a process).
#pragma once

#include "owned.h"

#include <windows.h>

#include <atomic>
#include <string>

class RemovalWatch {
public:
    // Starts watching the file, which must be there.
    explicit RemovalWatch(std::wstring path);
    RemovalWatch(const RemovalWatch&) = delete;
    RemovalWatch& operator=(const RemovalWatch&) = delete;
    ~RemovalWatch();

    // Stops watching: the system time (see processes.h) at which the file was first seen gone,
    // 0 where it is still there.
    ULONGLONG RemovedAt();

private:
    const std::wstring path_;
    std::atomic<bool> stop_{false};
    std::atomic<ULONGLONG> removedAt_{0};
    JoiningThread watcher_;  // last: it starts once the rest is there
};
