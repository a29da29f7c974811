// POSIX side of the file-system helpers. Selected in CMakeLists.txt; file_system_windows.cpp is
// the Windows side.

#include "core/file_system.h"

#include "core/durable_steps.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tillmesh {

QString system_error_text(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString path_identity(const QString& path)
{
    return path;
}

QString last_system_error_text()
{
    return system_error_text(errno);
}

QString sync_to_disk(QFileDevice& file, const QString& path)
{
    if (!file.flush())
        return file.errorString();
    const int descriptor = file.handle();
    if (descriptor < 0)
        return system_error_text(EBADF);
    int result = 0;
    do {
        result = ::fdatasync(descriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return last_system_error_text();
    report_durable_step({DurableStep::Synced, path.isEmpty() ? file.fileName() : path, {}});
    return QString();
}

ReplaceResult move_file_replacing(const QString& from, const QString& to, const std::atomic<bool>* stop)
{
    // A rename is never refused because another program holds a file, so nothing is retried.
    const auto rename_once = [&from, &to] {
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            return ReplaceTryResult{ReplaceTry::Failed, last_system_error_text()};
        return ReplaceTryResult{ReplaceTry::Done, QString()};
    };
    return replace_with_retries(rename_once, stop, [](std::chrono::milliseconds) {});
}

} // namespace tillmesh
