// Tells the self-test kit whether the folder its cases will lie in (given as the argument) is
// shallow enough: below it the cases make paths of up to LongestCaseSuffix units, and the
// launcher refuses a path of more than 250. Too deep, it says so in one line, with the folder's
// length and the limit.
// Exit status: 0 when the folder will do, 2 when it is too deep.
#include "work_area.h"

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    const std::wstring folder = argc > 1 ? argv[1] : L"";
    if (folder.size() <= LongestWorkBase)
        return 0;
    std::printf("The kit's folder is %u UTF-16 units long, more than the %u its cases have room for: "
                "unpack the kit into a shorter folder (such as C:\\kit) and start run-tests.cmd there.\n",
                static_cast<unsigned>(folder.size()), static_cast<unsigned>(LongestWorkBase));
    return 2;
}
