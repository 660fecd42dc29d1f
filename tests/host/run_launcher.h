#pragma once

#include "simulation/win32.h"

// One run of the launcher on the simulated platform, started the way the runtime starts it,
// without arguments; returns its exit status.
inline int RunLauncher()
{
    static char noArguments[] = "";
    return WinMain(nullptr, nullptr, noArguments, 1);
}
