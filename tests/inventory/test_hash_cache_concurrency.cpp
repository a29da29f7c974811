/*
 * Races two whole-folder refreshes of the hash cache against a thread that adds archives and their
 * entries one at a time, then holds the cache file against the folder. The rounds share one folder
 * and one cache, so later rounds start with entries that must survive. The threads only do the
 * work and store exceptions; the Qt Test checks run on the main thread after the joins. The test
 * enters the temporary folder first because the cache file is opened by HASH_CACHE_FILE alone.
 */
#include "core/json_file.h"
#include "inventory/hash_cache.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"
#include "inventory_fixture.h"
#include "support/test_main.h"
#include "support/working_folder.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

class TestHashCacheConcurrency : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two refreshes (start-up check, re-hash after saving) and a writer of single entries (a sync
    // run recording its downloads) started together on one folder: every archive ends up in a
    // valid file with its true hash, whatever the interleaving.
    void refreshes_and_entry_writer_keep_every_entry()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        WorkingFolder work(tmp.path());
        QVERIFY(work.entered());
        const QString mods = tmp.filePath(u"mods"_s);
        make_folder(mods);
        constexpr int ARCHIVES = 60;
        constexpr int DOWNLOADS = 15;
        constexpr int ROUNDS = 4;
        // Lengths run from 2000 to 2059 bytes, so no two of these archives hold the same content.
        for (int i = 0; i < ARCHIVES; ++i)
            write_file(archive_path(mods, u"mod_%1.zip"_s.arg(i)), QByteArray(2000 + i, 'a'));

        for (int round = 0; round < ROUNDS; ++round) {
            // A start gate: a thread counts itself in and yields until three have done so. The 3
            // must equal the number of threads started, since a larger number would leave them
            // spinning for ever.
            std::atomic<int> ready{0};
            // One slot per thread, so no lock is needed. An exception leaving a thread's function
            // would end the process through std::terminate.
            std::vector<std::exception_ptr> failures(3);
            auto start_together = [&ready] {
                ++ready;
                while (ready.load() < 3)
                    std::this_thread::yield();
            };
            std::thread first([&] {
                start_together();
                try {
                    update_hash_cache(mods);
                } catch (...) {
                    failures[0] = std::current_exception();
                }
            });
            std::thread second([&] {
                start_together();
                try {
                    update_hash_cache(mods, nullptr, true);
                } catch (...) {
                    failures[1] = std::current_exception();
                }
            });
            std::thread writer([&] {
                start_together();
                try {
                    for (int i = 0; i < DOWNLOADS; ++i) {
                        // As a sync run does: lock, load, add the new archive, write.
                        const HashCacheLock lock(hash_cache_mutex());
                        // Loaded afresh under the lock for every entry: a copy kept from an
                        // earlier pass would drop whatever a refresh saved in between.
                        Json cache = load_hash_cache();
                        const QString name = u"neu_%1_%2"_s.arg(round).arg(i);
                        const QString path = archive_path(mods, name + u".zip"_s);
                        write_file(path, name.toUtf8());
                        const FileStamp stamp = file_stamp(path);
                        cache[name.toStdString()] = make_hash_cache_entry(giants_md5(path), stamp.size, stamp.mtime);
                        save_hash_cache(cache);
                    }
                } catch (...) {
                    failures[2] = std::current_exception();
                }
            });
            // All three are joined before anything is rethrown, because destroying a joinable
            // std::thread calls std::terminate.
            first.join();
            second.join();
            writer.join();
            for (const std::exception_ptr& failure : failures) {
                if (failure)
                    std::rethrow_exception(failure);
            }

            const Json cache = load_json(QString::fromLatin1(HASH_CACHE_FILE));
            const std::vector<ModArchive> archives = list_archives(mods);
            // Round 0 expects 60 + 15 = 75 archives, round 3 expects 60 + 60 = 120.
            QCOMPARE(archives.size(), std::size_t(ARCHIVES + (round + 1) * DOWNLOADS));
            QCOMPARE(cache.size(), archives.size());
            for (const ModArchive& archive : archives) {
                const std::string name = archive.mod_name.toStdString();
                QVERIFY2(cache.contains(name), name.c_str());
                const QByteArray content = read_file(archive_path(mods, archive.file_name));
                QCOMPARE(QString::fromStdString(cache[name]["hash"].get<std::string>()),
                         reference_hash(content, archive.mod_name));
            }
        }
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestHashCacheConcurrency)
#include "test_hash_cache_concurrency.moc"
