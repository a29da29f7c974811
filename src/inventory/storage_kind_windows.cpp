// Windows side of the storage kind: the seek penalty that the volume's disk reports
// (IOCTL_STORAGE_QUERY_PROPERTY, StorageDeviceSeekPenaltyProperty; no administrator rights
// needed), asked of the volume that holds the path, also when that volume is mounted in a folder.
// Selected in CMakeLists.txt; storage_kind_posix.cpp is the other side.

#include "inventory/storage_kind.h"

#include "core/windows_path.h"

#include <QFileInfo>

#include <cwchar>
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

namespace {

// The device path of the volume that holds `native`, for CreateFileW: "\\?\Volume{...}" (the
// volume's own name, without the trailing backslash that would open its root folder instead). A
// volume mounted in a folder ("C:\Mounts\Games\") is the mounted one, not the volume that holds
// the folder. Empty for network shares and whatever has no volume name.
std::wstring volume_device(const std::wstring& native)
{
    // A mount point's path can be as long as the path it holds.
    std::wstring mount_point(native.size() + MAX_PATH + 1, L'\0');
    if (!GetVolumePathNameW(native.c_str(), mount_point.data(), static_cast<DWORD>(mount_point.size())))
        return {};
    mount_point.resize(std::wcslen(mount_point.c_str()));
    // A drive root in extended-length form ("\\?\C:\") is asked for as "C:\"; a longer mount
    // point keeps the form that reaches it.
    if (mount_point.size() == 7 && mount_point.rfind(L"\\\\?\\", 0) == 0 && mount_point[5] == L':')
        mount_point.erase(0, 4);
    if (mount_point.empty() || mount_point.back() != L'\\')
        mount_point.push_back(L'\\');
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumeNameForVolumeMountPointW(mount_point.c_str(), volume, MAX_PATH + 1))
        return {};
    std::wstring device(volume);
    if (!device.empty() && device.back() == L'\\')
        device.pop_back();
    return device;
}

} // namespace

bool is_rotational_storage(const QString& path)
{
    const std::wstring native = extended_length_path(QFileInfo(path).absoluteFilePath()).toStdWString();
    const std::wstring device = volume_device(native);
    if (device.empty())
        return false;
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
