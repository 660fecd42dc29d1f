// The launcher runs elevated from a folder that whoever handed over the package could have
// filled; no DLL of that folder may load into it.
#pragma once

// Limits the search for DLLs that are loaded by name (as the error box loads its theme DLL)
// to the system folder. Where the platform lacks the setting (Windows Vista, Windows 7
// without its 2011 loader update) the launcher goes on as it always did: a guard, not a phase.
void RestrictDllSearchToSystemFolder();
