/*
 * Gives a test a size-limited tmpfs by running the system's mount and umount commands. Each
 * obstacle on the way fills skip_reason_ and returns early; mounted_ turns true only after mount
 * has exited with 0, and the destructor relies on it to unmount nothing else.
 */
#include "support/small_volume.h"

#include "support/files.h"

#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace tillmesh::test {

SmallVolume::SmallVolume(const QString& size)
{
    path_ = tmp_.filePath(u"volume"_s);
    make_folder(path_);
#ifndef Q_OS_LINUX
    skip_reason_ = u"a small volume of its own is a Linux tmpfs (not on Windows, nor under Wine)"_s;
    return;
#endif
    if (QStandardPaths::findExecutable(u"mount"_s).isEmpty()) {
        skip_reason_ = u"a small volume of its own needs the mount command"_s;
        return;
    }
    QProcess mount;
    mount.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size="_s + size, u"tmpfs"_s, path_});
    if (!mount.waitForFinished(60000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
        QString said = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
        // A silent mount that ran and exited with 32 gives "exit code 32"; one that never started
        // or timed out gives Qt's error text.
        if (said.isEmpty())
            said =
                mount.error() == QProcess::UnknownError ? u"exit code %1"_s.arg(mount.exitCode()) : mount.errorString();
        skip_reason_ = u"mounting a small tmpfs needs root (or the right to mount): "_s + said;
        return;
    }
    mounted_ = true;
}

SmallVolume::~SmallVolume()
{
    // Runs before tmp_ is destroyed, because a folder cannot be removed while a volume is mounted
    // on it.
    if (mounted_)
        QProcess::execute(u"umount"_s, {path_});
}

} // namespace tillmesh::test
