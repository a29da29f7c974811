// POSIX side of the storage kind: Linux names the disk of a device number under /sys/dev/block;
// elsewhere nothing is found there and the answer is "not rotational". Selected in CMakeLists.txt;
// storage_kind_windows.cpp is the Windows side.

#include "inventory/storage_kind.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/types.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif

using namespace Qt::StringLiterals;

namespace tillmesh {

bool is_rotational_storage(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // /sys/dev/block/<major>:<minor> links to the device's folder: the disk's own, or for a
    // partition one inside the disk's folder (only the disk has a queue).
    QString device =
        QFileInfo(u"/sys/dev/block/%1:%2"_s.arg(major(info.st_dev)).arg(minor(info.st_dev))).canonicalFilePath();
    if (device.isEmpty())
        return false; // no block device: tmpfs, overlay, network file systems, not Linux
    if (QFileInfo::exists(device + u"/partition"_s))
        device = QFileInfo(device).path();
    QFile rotational(device + u"/queue/rotational"_s);
    if (!rotational.open(QIODevice::ReadOnly))
        return false;
    return rotational.readAll().trimmed() == "1";
}

} // namespace tillmesh
