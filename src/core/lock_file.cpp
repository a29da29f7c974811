/*
 * Makes at most two zero-timeout attempts at a QLockFile, removing the file in between only when
 * its recorded pid is this process's.
 */
#include "core/lock_file.h"

#include <QCoreApplication>
#include <QString>

namespace tillmesh {

bool try_lock_now(QLockFile& lock)
{
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    qint64 pid = 0;
    QString host;
    QString program;
    if (!lock.getLockInfo(&pid, &host, &program) || pid != QCoreApplication::applicationPid())
        return false;
    // A failed removal needs no check, as the second attempt decides the result.
    lock.removeStaleLockFile();
    return lock.tryLock(0);
}

} // namespace tillmesh
