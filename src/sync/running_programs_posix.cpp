// POSIX side of running_program_paths. Selected in CMakeLists.txt; running_programs_windows.cpp is
// the Windows side.

#include "sync/running_programs.h"

#include <QDir>
#include <QFile>

#include <climits>

#include <unistd.h>

namespace tillmesh {

std::vector<QString> running_program_paths()
{
    std::vector<QString> paths;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool is_pid = false;
        entry.toLongLong(&is_pid);
        if (!is_pid)
            continue;
        // Other users' processes refuse the link: they are not this user's game.
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"));
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof target)
            paths.push_back(QFile::decodeName(QByteArray(target, static_cast<qsizetype>(length))));
    }
    return paths;
}

} // namespace tillmesh
