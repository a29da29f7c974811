// The free space of a volume, asked of the system for the path itself.

#include "core/free_space.h"
#include "support/files.h"
#include "support/small_volume.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

class TestFreeSpace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Any folder has an answer, mount entry or not (the folder is asked, not a mount table);
    // a file is answered for its volume; a missing path has none.
    void folders_files_and_missing_paths()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString file = tmp.filePath(u"a.zip"_s);
        write_file(file, "x");
        const std::optional<qint64> folder_free = free_disk_space(tmp.path());
        QVERIFY(folder_free);
        QVERIFY(*folder_free > 0);
        QVERIFY(free_disk_space(file));
        QVERIFY(!free_disk_space(tmp.filePath(u"gibt/es/nicht"_s)));
        QVERIFY(!free_disk_space(QString()));
    }

    // On a volume of its own nobody else writes to, the answer is the volume's size at first and
    // drops by exactly what a file takes.
    void follows_what_is_written()
    {
        SmallVolume volume(u"8m"_s);
        REQUIRE_SMALL_VOLUME(volume);
        constexpr qint64 MIB = 1048576;
        QCOMPARE(free_disk_space(volume.path()), std::optional<qint64>(8 * MIB));
        write_file(volume.path() + u"/a.zip"_s, QByteArray(2 * MIB, 'a'));
        QCOMPARE(free_disk_space(volume.path()), std::optional<qint64>(6 * MIB));
        QCOMPARE(free_disk_space(volume.path() + u"/a.zip"_s), std::optional<qint64>(6 * MIB));
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestFreeSpace)
#include "test_free_space.moc"
