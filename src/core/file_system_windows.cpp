// Windows side of the file-system helpers. Selected in CMakeLists.txt; file_system_posix.cpp is
// the POSIX side.

#include "core/file_system.h"

#include "core/durable_steps.h"
#include "core/windows_path.h"

#include <QFileDevice>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>

#include <string>

namespace tillmesh {

namespace {

// A replace refused because another program has either file open (a virus scanner reading a fresh
// archive, a sync client, the game) usually succeeds a moment later; such holds can last seconds.
// Sharing and lock violations are such holds. An access denial is one too (a file held open
// without delete sharing cannot be replaced), unless either file is read-only or a folder: that
// never clears, so it fails at once.
bool is_read_only_or_folder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

bool is_held_by_another_program(DWORD error, const std::wstring& source, const std::wstring& target)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    return error == ERROR_ACCESS_DENIED && !is_read_only_or_folder(source) && !is_read_only_or_folder(target);
}

std::wstring win32_path(const QString& path)
{
    return extended_length_path(path).toStdWString();
}

} // namespace

QString system_error_text(int code)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed();
    if (buffer)
        LocalFree(buffer);
    if (text.isEmpty())
        text = QStringLiteral("Windows-Fehler %1").arg(code);
    return text;
}

QString path_identity(const QString& path)
{
    return path.toCaseFolded();
}

QString last_system_error_text()
{
    return system_error_text(static_cast<int>(GetLastError()));
}

QString sync_to_disk(QFileDevice& file, const QString& path)
{
    if (!file.flush())
        return file.errorString();
    // Qt hands out a C runtime descriptor for its native handle; the handle behind it is the one
    // FlushFileBuffers needs.
    const int descriptor = file.handle();
    const intptr_t native = descriptor < 0 ? -1 : _get_osfhandle(descriptor);
    if (native == -1)
        return system_error_text(ERROR_INVALID_HANDLE);
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(native)))
        return last_system_error_text();
    report_durable_step({DurableStep::Synced, path.isEmpty() ? file.fileName() : path, {}});
    return QString();
}

ReplaceResult move_file_replacing(const QString& from, const QString& to, const std::atomic<bool>* stop)
{
    const std::wstring source = win32_path(from);
    const std::wstring target = win32_path(to);
    const auto move_once = [&source, &target] {
        // No MOVEFILE_COPY_ALLOWED: a copy would not be one step, and both files are on one volume.
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return ReplaceTryResult{ReplaceTry::Done, QString()};
        const DWORD error = GetLastError();
        const QString reason = system_error_text(static_cast<int>(error));
        return ReplaceTryResult{
            is_held_by_another_program(error, source, target) ? ReplaceTry::Held : ReplaceTry::Failed, reason};
    };
    return replace_with_retries(move_once, stop,
                                [](std::chrono::milliseconds step) { Sleep(static_cast<DWORD>(step.count())); });
}

} // namespace tillmesh
