#include "inventory/mods_folder_lock.h"

#include "core/error.h"
#include "core/file_system.h"
#include "core/lock_file.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <map>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// The lock files this process holds, by folder, with the number of tasks sharing each.
struct HeldFolder {
    std::unique_ptr<QLockFile> file;
    int holders = 0;
};

struct HeldFolders {
    std::mutex mutex;
    std::map<QString, HeldFolder> folders;
};

HeldFolders& held_folders()
{
    static HeldFolders held;
    return held;
}

QString lock_failure_reason(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::PermissionError:
        return u"keine Berechtigung"_s;
    default:
        return u"unbekannter Fehler"_s;
    }
}

} // namespace

ModsFolderLock::ModsFolderLock(const QString& mods_dir)
{
    const QFileInfo folder(mods_dir);
    if (!folder.isDir()) {
        held_ = true; // nothing to write into: the task fails on the folder itself
        return;
    }
    const QString canonical = folder.canonicalFilePath();
    const QString key = path_identity(canonical); // one entry however the folder is written
    HeldFolders& held = held_folders();
    const std::lock_guard lock(held.mutex);
    HeldFolder& entry = held.folders[key];
    if (entry.holders == 0) {
        auto file = std::make_unique<QLockFile>(QDir(canonical).filePath(QString::fromLatin1(MODS_FOLDER_LOCK_FILE)));
        file->setStaleLockTime(0); // only a holder that has ended leaves a stale file
        if (!try_lock_now(*file)) {
            const QLockFile::LockError error = file->error();
            held.folders.erase(key);
            if (error == QLockFile::LockFailedError)
                return; // another program holds it
            throw Error(u"Die Sperrdatei %1 konnte nicht angelegt werden: %2"_s.arg(
                QDir::toNativeSeparators(file->fileName()), lock_failure_reason(error)));
        }
        entry.file = std::move(file);
    }
    ++entry.holders;
    key_ = key;
    held_ = true;
}

ModsFolderLock::~ModsFolderLock()
{
    if (key_.isEmpty())
        return;
    HeldFolders& held = held_folders();
    const std::lock_guard lock(held.mutex);
    const auto entry = held.folders.find(key_);
    if (entry != held.folders.end() && --entry->second.holders == 0)
        held.folders.erase(entry); // unlocks and removes the file
}

} // namespace tillmesh
