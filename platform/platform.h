// The seam between the launcher and its platform: the real Win32 API on Windows, a
// simulation of the few operations the launcher calls everywhere else.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "simulation/win32.h"
#endif
