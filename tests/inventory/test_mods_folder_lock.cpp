// The mods folder's lock between programs, as a start after a crash meets it.

#include "inventory/mods_folder_lock.h"
#include "support/files.h"
#include "support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

class TestModsFolderLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A program that crashed left its lock file, and the system gave this start the crashed
    // program's process id (Wine does so right after a crash): the file names this very process,
    // which holds nothing, so the folder is taken over instead of being "in use" for ever.
    void a_lock_left_under_this_process_id_is_taken_over()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString lock_path = QDir(dir.path()).filePath(QString::fromLatin1(MODS_FOLDER_LOCK_FILE));
        QByteArray left;
        {
            QLockFile ours(lock_path);
            QVERIFY(ours.tryLock(0));
            left = read_file(lock_path);
        }
        write_file(lock_path, left);

        {
            ModsFolderLock lock(dir.path());
            QVERIFY(lock.held());
            QVERIFY(QFileInfo::exists(lock_path));
        }
        QVERIFY(!QFileInfo::exists(lock_path)); // the last task let go of it
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestModsFolderLock)
#include "test_mods_folder_lock.moc"
