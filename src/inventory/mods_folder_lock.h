#pragma once

// One program per mods folder: every task that writes into a mods folder (a sync run, a hash
// cache refresh) holds the folder's lock for its whole run, so two Tillmesh windows (from one
// working folder or from two) never write into one folder at the same time.

#include <QString>

namespace tillmesh {

// The lock file inside the mods folder. No listing counts it as an archive.
inline constexpr const char* MODS_FOLDER_LOCK_FILE = ".tillmesh.lock";

// The inter-process lock of one mods folder: a QLockFile in the folder that names the holding
// process (id, host, program). A lock file left by a process that has ended on this machine is
// taken over; one held by a running process never goes stale, however long it is held.
// Within one process the tasks share the folder's lock (a sync run and the start-up check's
// refresh both hold it; the hash cache lock orders them): the file is made by the first holder
// of the process and removed when the last one lets go.
// Nesting: a task takes this lock before the hash cache lock and lets go of it after, and it
// never waits for it: the attempt is made once, so no task of another program is ever waited for
// while the hash cache lock is held.
class ModsFolderLock {
public:
    // Takes the lock of `mods_dir` (an existing folder; a path that is no folder is not locked,
    // and the task then fails on the folder itself) at once or not at all. Throws Error when the
    // lock file cannot be made in a folder (its reason named).
    explicit ModsFolderLock(const QString& mods_dir);
    ~ModsFolderLock();
    ModsFolderLock(const ModsFolderLock&) = delete;
    ModsFolderLock& operator=(const ModsFolderLock&) = delete;

    // False when another program holds the folder: the task must not touch it.
    bool held() const { return held_; }

private:
    QString key_; // the folder in the process's held locks; empty when nothing is held
    bool held_ = false;
};

} // namespace tillmesh
