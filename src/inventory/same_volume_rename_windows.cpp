// Windows side of rename_on_same_volume; same_volume_rename_posix.cpp is the POSIX side.

#include "inventory/same_volume_rename.h"

#include "core/file_system.h"

#include <QDir>

#include <windows.h>

namespace tillmesh {

RenameResult rename_on_same_volume(const QString& from, const QString& to)
{
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
        return {RenameOutcome::Done, QString()};
    const DWORD code = GetLastError();
    return {code == ERROR_NOT_SAME_DEVICE ? RenameOutcome::OtherVolume : RenameOutcome::Failed,
            system_error_text(static_cast<int>(code))};
}

} // namespace tillmesh
