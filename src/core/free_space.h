#pragma once

// The free space of a volume, asked of the operating system for the path itself (statvfs on
// POSIX, GetDiskFreeSpaceExW on Windows), so it is known where no mount entry matches the path
// (a chroot, a container) and on the volume a junction or a mounted folder leads to.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tillmesh {

// Bytes the current user may still write on the volume that holds the existing folder or file
// `path`; nothing when the system cannot tell (no such path, no answer).
std::optional<qint64> free_disk_space(const QString& path);

// Tests only: answers free_disk_space in place of the system while installed (empty: the system
// again). Callable from any thread.
using FreeSpaceProbe = std::function<std::optional<qint64>(const QString& path)>;
void install_free_space_probe(FreeSpaceProbe probe);

// The system's own answer, without the probe (the platform file).
std::optional<qint64> system_free_disk_space(const QString& path);

} // namespace tillmesh
