// POSIX side of rename_on_same_volume; same_volume_rename_windows.cpp is the Windows side.

#include "inventory/same_volume_rename.h"

#include "core/file_system.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

namespace tillmesh {

// Replaces a file that already stands at `to`, as POSIX rename does. EXDEV is the one code
// reported as OtherVolume, which lets the caller copy instead.
RenameResult rename_on_same_volume(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (std::rename(source.constData(), target.constData()) == 0)
        return {RenameOutcome::Done, QString()};
    // Saved at once, since later calls may overwrite errno.
    const int code = errno;
    return {code == EXDEV ? RenameOutcome::OtherVolume : RenameOutcome::Failed, system_error_text(code)};
}

} // namespace tillmesh
