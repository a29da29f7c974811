// Windows side of rename_on_same_volume; same_volume_rename_posix.cpp is the POSIX side.

#include "inventory/same_volume_rename.h"

#include "core/file_system.h"
#include "core/windows_path.h"

#include <windows.h>

namespace tillmesh {

RenameResult rename_on_same_volume(const QString& from, const QString& to)
{
    const std::wstring source = extended_length_path(from).toStdWString();
    const std::wstring target = extended_length_path(to).toStdWString();
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying.
    // MOVEFILE_REPLACE_EXISTING is for files only; a folder moves to a free name.
    const DWORD attributes = GetFileAttributesW(source.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (MoveFileExW(source.c_str(), target.c_str(), folder ? 0 : MOVEFILE_REPLACE_EXISTING) != 0)
        return {RenameOutcome::Done, QString()};
    const DWORD code = GetLastError();
    return {code == ERROR_NOT_SAME_DEVICE ? RenameOutcome::OtherVolume : RenameOutcome::Failed,
            system_error_text(static_cast<int>(code))};
}

} // namespace tillmesh
