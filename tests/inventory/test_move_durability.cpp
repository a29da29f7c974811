// A move across volumes puts its copy in place only once the copy is on stable storage, whole,
// and removes the source only after that: a power loss at any moment leaves one whole archive.

#include "core/durable_steps.h"
#include "inventory/safe_move.h"
#include "support/files.h"
#include "support/small_volume.h"
#include "support/test_main.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

// Runs one real move onto a small volume while an observer notes each durable step, then checks
// what was recorded against the finished result.
class TestMoveDurability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void the_copy_is_on_disk_before_it_takes_its_place()
    {
        SmallVolume volume(u"16m"_s);
        REQUIRE_SMALL_VOLUME(volume);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString from = tmp.filePath(u"a.zip"_s);
        const QString to = volume.path() + u"/a.zip"_s;
        // The 17 extra bytes keep the size off any round block boundary. The loop below overwrites
        // the whole buffer, so it can start uninitialized.
        QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        std::mt19937 random(7);
        for (char& byte : data)
            byte = static_cast<char>(random());
        write_file(from, data);

        struct Seen {
            DurableStep step;
            QString path;
            QString target;
            qint64 size;        // of `path` at that moment
            bool source_exists; // `from` at that moment
        };
        std::mutex mutex;
        std::vector<Seen> seen;
        // File size and source are sampled inside the callback, because after the move the part is
        // gone and the source deleted. The lambda refers to locals of this test.
        install_durable_step_observer([&](const DurableEvent& event) {
            const std::lock_guard lock(mutex);
            seen.push_back(
                {event.step, event.path, event.target, QFileInfo(event.path).size(), QFileInfo::exists(from)});
        });
        move_safely(from, to);
        // Taking the observer out here ends its use of those locals and lets the record be read
        // below without the lock.
        install_durable_step_observer({});

        QCOMPARE(read_file(to), data);
        QVERIFY(!QFileInfo::exists(from));
        const QString part = QFileInfo(part_name(to)).absoluteFilePath();
        std::vector<Seen> of_part;
        for (const Seen& event : seen)
            if (QFileInfo(event.path).absoluteFilePath() == part)
                of_part.push_back(event);
        // Two events for the part, in this order: synced at its full size of 3145745 bytes, then
        // replacing the target while the source still exists.
        QCOMPARE(of_part.size(), std::size_t(2));
        QCOMPARE(of_part[0].step, DurableStep::Synced);
        QCOMPARE(of_part[0].size, data.size());
        QCOMPARE(of_part[1].step, DurableStep::Replacing);
        QCOMPARE(QFileInfo(of_part[1].target).absoluteFilePath(), QFileInfo(to).absoluteFilePath());
        QVERIFY(of_part[1].source_exists);
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestMoveDurability)
#include "test_move_durability.moc"
