#include "removal_watch.h"

#include "files.h"
#include "processes.h"

#include <utility>

RemovalWatch::RemovalWatch(std::wstring path)
    : path_(std::move(path)), watcher_([this] {
          while (!stop_) {
              if (!PathExists(path_)) {
                  removedAt_ = SystemTimeNow();
                  return;
              }
              Sleep(10);  // fine enough for bounds of a second, light on a busy machine
          }
      })
{
}

RemovalWatch::~RemovalWatch()
{
    stop_ = true;
}

ULONGLONG RemovalWatch::RemovedAt()
{
    stop_ = true;
    watcher_.Join();
    return removedAt_;
}
