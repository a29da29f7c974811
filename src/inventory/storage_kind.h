#pragma once

#include <QString>

namespace tillmesh {

// Whether the system reports the disk that holds `path` as rotational (a spinning disk, where
// reading several files at once costs seeks instead of gaining speed). False when it cannot tell
// (network shares, RAM disks, virtual file systems).
// (Platform code: storage_kind_posix.cpp reads Linux's /sys/block/<disk>/queue/rotational;
// storage_kind_windows.cpp asks the volume for its seek penalty.)
bool is_rotational_storage(const QString& path);

} // namespace tillmesh
