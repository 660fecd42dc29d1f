// Owners of kernel object handles, so that however a case ends (an expectation that throws, a
// program that cannot start) its handles are closed and its programs ended.
#pragma once

#include <windows.h>

#include <utility>

// A kernel object handle, closed when its owner goes.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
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
    OwnedProcess(OwnedProcess&&) noexcept = default;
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
