#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tillmesh {

// One mod archive of the mods folder: an entry whose name ends in ".zip" (case counts).
struct ModArchive {
    QString file_name; // as listed, with ".zip"
    QString mod_name;  // the file name less its last four characters
};

// The archives of `mods_dir` in the order the file system lists them (no sorting). Throws Error
// when the folder cannot be listed.
std::vector<ModArchive> list_archives(const QString& mods_dir);

// Size and modification time as the file system reports them.
struct FileStamp {
    std::int64_t size = 0;
    double mtime = 0; // (double)seconds + 1e-9 * (double)nanoseconds since 1970-01-01 UTC
};

// The size and modification time of the entry at `path`. Throws Error naming it when it does not
// exist or cannot be examined.
FileStamp file_stamp(const QString& path);

// `mods_dir` joined with `file_name` using the platform's separator.
QString archive_path(const QString& mods_dir, const QString& file_name);

} // namespace tillmesh
