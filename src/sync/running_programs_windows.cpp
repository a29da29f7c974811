// Windows side of running_program_paths. Selected in CMakeLists.txt; running_programs_posix.cpp is
// the POSIX side.

#include "sync/running_programs.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <tlhelp32.h>

namespace tillmesh {

std::vector<QString> running_program_paths()
{
    std::vector<QString> paths;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return paths;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Limited query rights are enough for the image name, also of elevated processes.
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr)
            continue; // the system's own processes
        wchar_t image[32768];
        DWORD length = static_cast<DWORD>(sizeof image / sizeof image[0]);
        if (QueryFullProcessImageNameW(process, 0, image, &length))
            paths.push_back(QString::fromWCharArray(image, static_cast<qsizetype>(length)));
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return paths;
}

} // namespace tillmesh
