#include "removal_watch.h"

#include "files.h"
#include "processes.h"

#include <utility>

RemovalWatch::RemovalWatch(std::wstring path)
    : path_(std::move(path)), watcher_([this] {
          // Woken by the folder's change the deletion makes, so that the moment is the deletion's,
          // not that of the next look; the timeout is a look all the same, should a change
          // notification not come.
          const std::wstring folder = path_.substr(0, path_.find_last_of(L'\\'));
          const HANDLE change = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
          for (;;) {
              if (!PathExists(path_)) {
                  removedAt_ = SystemTimeNow();
                  break;
              }
              // Only after a look: a removal just before the stop (the launcher's last step, on a
              // busy machine before this thread has run again) is still seen.
              if (stop_)
                  break;
              if (change == INVALID_HANDLE_VALUE)
                  Sleep(10);
              else if (WaitForSingleObject(change, 10) == WAIT_OBJECT_0)
                  FindNextChangeNotification(change);
          }
          if (change != INVALID_HANDLE_VALUE)
              FindCloseChangeNotification(change);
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
