// How ready the mods folder is for a server's mod list, from the hash cache and the backup's hash
// cache alone.

#include "core/json_file.h"
#include "inventory/backup_cache.h"
#include "inventory/hash_cache.h"
#include "inventory/readiness.h"
#include "support/files.h"
#include "support/test_main.h"
#include "support/working_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;

namespace {

// Three distinct values of hash length. The tests depend just on whether two of them are equal.
const QString A = u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s;
const QString B = u"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"_s;
const QString C = u"cccccccccccccccccccccccccccccccc"_s;

// Builds the JSON of a hash cache file, an object keyed by mod name. Both numbers are the same in
// each entry, so rows differ in names and hashes alone. A repeated name would overwrite the
// earlier entry.
Json cache_of(const QList<std::pair<QString, QString>>& entries)
{
    Json cache = Json::object();
    for (const auto& [name, hash] : entries)
        cache[name.toStdString()] = make_hash_cache_entry(hash, 100, 1700000000.25);
    return cache;
}

} // namespace

// Each row writes its cache files into a fresh working folder, loads them with load_local_hashes
// and, where that gives a value, hands it to count_readiness.
class ReadinessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void counts_data()
    {
        using Entries = QList<std::pair<QString, QString>>;
        QTest::addColumn<Entries>("listed");
        QTest::addColumn<Entries>("cache");
        QTest::addColumn<Entries>("backup");
        QTest::addColumn<QList<int>>("expected"); // missing, outdated, in backup

        QTest::newRow("all there") << Entries{{u"M1"_s, A}, {u"M2"_s, B}} << Entries{{u"M2"_s, B}, {u"M1"_s, A}}
                                   << Entries{} << QList<int>{0, 0, 0};
        QTest::newRow("nothing listed") << Entries{} << Entries{{u"M1"_s, A}} << Entries{} << QList<int>{0, 0, 0};
        // M1 and M3 have no cache entry, so two are missing; M2 is there with hash A instead of B,
        // so one is outdated. Other is not listed and does not stand in for M3, though its hash is
        // the same.
        QTest::newRow("missing and outdated")
            << Entries{{u"M1"_s, A}, {u"M2"_s, B}, {u"M3"_s, C}} << Entries{{u"M2"_s, A}, {u"Other"_s, C}} << Entries{}
            << QList<int>{2, 1, 0};
        // The backup counts where its hash is the listed one: M1 with A and M2 with B do, M3 with
        // A instead of C does not, which gives 2.
        QTest::newRow("the backup holds a missing and an outdated one")
            << Entries{{u"M1"_s, A}, {u"M2"_s, B}, {u"M3"_s, C}} << Entries{{u"M2"_s, A}}
            << Entries{{u"M1"_s, A}, {u"M2"_s, B}, {u"M3"_s, A}} << QList<int>{2, 1, 2};
        QTest::newRow("a backup copy of what is there already is not counted")
            << Entries{{u"M1"_s, A}} << Entries{{u"M1"_s, A}} << Entries{{u"M1"_s, A}} << QList<int>{0, 0, 0};
        // m1 and M1 are different names, so the mod is missing and the backup copy does not count
        // for it either.
        QTest::newRow("names count exactly")
            << Entries{{u"m1"_s, A}} << Entries{{u"M1"_s, A}} << Entries{{u"M1"_s, A}} << QList<int>{1, 0, 0};
    }
    void counts()
    {
        using Entries = QList<std::pair<QString, QString>>;
        QFETCH(Entries, listed);
        QFETCH(Entries, cache);
        QFETCH(Entries, backup);
        QFETCH(QList<int>, expected);
        QTemporaryDir dir;
        // The cache files are opened by relative name, so the folder must be entered before they
        // are written or loaded. Declared after the temporary folder, this object is destroyed
        // before it.
        test::WorkingFolder work(dir.path());
        QVERIFY(work.entered());
        save_json(QString::fromLatin1(HASH_CACHE_FILE), cache_of(cache));
        save_json(QString::fromLatin1(BACKUP_HASH_CACHE_FILE), cache_of(backup));
        ServerModList mods;
        for (const auto& [name, hash] : listed)
            mods.insert(name, hash);
        const std::optional<LocalHashes> local = load_local_hashes();
        QVERIFY(local.has_value());
        const Readiness r = count_readiness(mods, *local);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{r.missing, r.outdated, r.in_backup}), expected);
        // Missing and outdated mods decide this; the number found in the backup plays no part.
        QCOMPARE(r.up_to_date(), expected[0] == 0 && expected[1] == 0);
    }

    void cache_files_that_give_no_count_data()
    {
        QTest::addColumn<QByteArray>("cache");  // empty: no file
        QTest::addColumn<QByteArray>("backup"); // empty: no file
        QTest::addColumn<bool>("counted");
        QTest::newRow("no files: nothing is there") << QByteArray() << QByteArray() << true;
        // Such a file still loads, and M1 then counts as missing. An entry of another wrong type,
        // as in the last row, makes the whole load give nothing.
        QTest::newRow("a null entry is no entry") << QByteArray(R"({"M1": null})") << QByteArray() << true;
        QTest::newRow("cache cut off") << QByteArray(R"({"M1": {"hash": )") << QByteArray() << false;
        QTest::newRow("backup cache not an object") << QByteArray() << QByteArray("[1, 2]") << false;
        QTest::newRow("an entry not an object") << QByteArray(R"({"M1": 5})") << QByteArray() << false;
    }
    void cache_files_that_give_no_count()
    {
        QFETCH(QByteArray, cache);
        QFETCH(QByteArray, backup);
        QFETCH(bool, counted);
        QTemporaryDir dir;
        test::WorkingFolder work(dir.path());
        QVERIFY(work.entered());
        // An empty column leaves the file out altogether, which is a different case from a file of
        // zero bytes.
        if (!cache.isEmpty())
            test::write_file(QString::fromLatin1(HASH_CACHE_FILE), cache);
        if (!backup.isEmpty())
            test::write_file(QString::fromLatin1(BACKUP_HASH_CACHE_FILE), backup);
        const std::optional<LocalHashes> local = load_local_hashes();
        QCOMPARE(local.has_value(), counted);
        if (local) {
            ServerModList mods;
            mods.insert(u"M1"_s, A);
            // In the rows that load, M1 has no usable entry, so the one listed mod comes out as
            // missing.
            QCOMPARE(count_readiness(mods, *local).missing, 1);
        }
    }
};

TILLMESH_TEST_GUILESS_MAIN(ReadinessTest)
#include "test_readiness.moc"
