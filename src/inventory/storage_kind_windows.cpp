// Windows side of the storage kind: the seek penalty that the volume's disk reports
// (IOCTL_STORAGE_QUERY_PROPERTY, StorageDeviceSeekPenaltyProperty; no administrator rights
// needed). Selected in CMakeLists.txt; storage_kind_posix.cpp is the other side.

#include "inventory/storage_kind.h"

#include "core/windows_path.h"

#include <QFileInfo>

#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

namespace tillmesh {

bool is_rotational_storage(const QString& path)
{
    const std::wstring native = extended_length_path(QFileInfo(path).absoluteFilePath()).toStdWString();
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(native.c_str(), volume, MAX_PATH + 1))
        return false;
    // "C:\" (or "\\?\C:\" for a long path) is opened as the volume device "\\.\C:"; shares and
    // folder mounts are not asked.
    std::wstring root(volume);
    if (root.rfind(L"\\\\?\\", 0) == 0)
        root.erase(0, 4);
    if (root.size() < 2 || root[1] != L':')
        return false;
    const std::wstring device = L"\\\\.\\" + root.substr(0, 2);
    const HANDLE handle =
        CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
    DWORD returned = 0;
    const BOOL asked = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &penalty,
                                       sizeof penalty, &returned, nullptr);
    CloseHandle(handle);
    return asked && returned >= sizeof penalty && penalty.IncursSeekPenalty;
}

} // namespace tillmesh
