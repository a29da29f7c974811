#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tillmesh {

// One mod archive of the mods folder: an entry whose name ends in ".zip" (case counts). A folder
// named like that counts as well; hashing it fails.
struct ModArchive {
    QString file_name; // as listed, with ".zip"
    QString mod_name;  // the file name less its last four characters
};

// The archives of `mods_dir` in the order the file system lists them (no sorting), hidden and
// system entries included. Throws Error when the folder does not exist or cannot be listed.
std::vector<ModArchive> list_archives(const QString& mods_dir);

// Size and modification time as the file system reports them.
struct FileStamp {
    std::int64_t size = 0;
    double mtime = 0; // (double)seconds + 1e-9 * (double)nanoseconds since 1970-01-01 UTC

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The size and modification time of the entry at `path` (links followed on POSIX), with the
// file system's sub-second part: the value Python's os.stat(path).st_mtime gives, bit for bit.
// Throws Error naming it when it does not exist or cannot be examined.
// (Platform code: file_stamp_posix.cpp / file_stamp_windows.cpp.)
FileStamp file_stamp(const QString& path);

// Sets the modification time of the entry at `path` to `seconds` + `nanoseconds` since 1970
// (Windows keeps 100-ns steps). For tests and benchmarks. Throws Error on failure.
void set_file_mtime(const QString& path, std::int64_t seconds, std::int32_t nanoseconds);

// The mods folder: "mods" inside the game folder `ls25_folder`, with the platform's separators; an
// empty game folder gives "mods" in the working directory.
QString mods_folder(const QString& ls25_folder);

// `mods_dir` joined with `file_name` using the platform's separator.
QString archive_path(const QString& mods_dir, const QString& file_name);

} // namespace tillmesh
