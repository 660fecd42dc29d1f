// What follows the end of the setup: a wait for the installer's window, then the removal of
// the leftover file. Neither reports anything; every outcome is success.
#pragma once

#include "platform.h"

// Waits, from now, until a window of the installer's class is up or more than
// WindowWaitLimit milliseconds have passed; looks once a second.
void WaitForInstallerWindow();

// Deletes the leftover file beside modulePath, composing its path in commandBuffer and
// retrying while the file is only in use.
void RemoveLeftoverFile(const WCHAR* modulePath, WCHAR* commandBuffer);
