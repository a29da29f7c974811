#include "core/error.h"
#include "core/json_file.h"
#include "core/stop_event.h"
#include "inventory/hash_cache.h"
#include "inventory/hash_cache_document.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"
#include "inventory_fixture.h"
#include "support/event_wait.h"
#include "support/python.h"
#include "support/recording.h"
#include "support/test_main.h"
#include "support/working_folder.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <set>
#include <thread>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

// Every archive of these tests holds its own file name and carries this time, unless a test
// sets another: 1700000000.25 is exact in binary.
constexpr qint64 T_SECONDS = 1700000000;
constexpr int T_NANOSECONDS = 250000000;
// T_SECONDS and T_NANOSECONDS joined in one double. The three belong together: if one changes
// alone, the entries made by fresh() no longer match the archives on disk.
const double T = 1700000000.25;

// Goes through Json's own number output so that the text parses back to the same double. Six fixed
// decimals would not do: the double after 1700000000.25 is about 0.00000024 larger and would print
// as the same text.
QString json_number(double value)
{
    return QString::fromStdString(Json(value).dump());
}

// A mods folder in a fresh working directory.
struct Folder {
    QTemporaryDir tmp;
    WorkingFolder work{tmp.path()};
    QString mods;

    Folder()
    {
        if (!tmp.isValid() || !work.entered())
            throw std::runtime_error("no temporary working directory");
        mods = tmp.filePath(u"mods"_s);
        make_folder(mods);
    }
    QString add_archive(const QString& file_name, qint64 seconds = T_SECONDS, int nanoseconds = T_NANOSECONDS)
    {
        const QString path = archive_path(mods, file_name);
        write_file(path, file_name.toUtf8());
        set_file_mtime(path, seconds, nanoseconds);
        return path;
    }
    QString cache_file() const { return tmp.filePath(QString::fromLatin1(HASH_CACHE_FILE)); }
    bool has_cache() const { return QFileInfo::exists(cache_file()); }
    void write_cache(const QString& text) { write_file(cache_file(), expand(text).toUtf8()); }
    Json cache_on_disk() const { return load_json(cache_file()); }

    // Text with "@H:name" for the true hash of archive name.zip, "@T" for the archives' time and
    // "@T+" for the next larger number.
    static QString expand(QString text)
    {
        // "@T+" has to go before "@T", which is its prefix. The other way round it would become
        // "1700000000.25+", which is not JSON.
        text.replace(u"@T+"_s, json_number(std::nextafter(T, std::numeric_limits<double>::infinity())));
        text.replace(u"@T"_s, json_number(T));
        // The name runs up to the closing quote, so blanks, dots and even an empty name are taken
        // whole.
        static const QRegularExpression hash_token(u"@H:([^\"]*)"_s);
        QRegularExpressionMatch match;
        // Searches from the start again after each replacement, because the hash differs in length
        // from the token and shifts all later positions.
        while ((match = hash_token.match(text)).hasMatch()) {
            const QString name = match.captured(1);
            // The hashed content is name.zip, the same bytes add_archive writes; the mod name goes
            // into the hash as well.
            text.replace(match.capturedStart(), match.capturedLength(),
                         reference_hash((name + u".zip"_s).toUtf8(), name));
        }
        return text;
    }
};

// The entry of archive name.zip as a refresh writes it.
QString fresh(const QString& name)
{
    // The size counts UTF-8 bytes, not characters: "Äpfel Mod ü.v1.2.zip" has 20 characters but 22
    // bytes. Both arguments are passed in one arg call, so a name containing a place marker would
    // not be filled in a second time.
    return u"{\"hash\": \"@H:%1\", \"size\": %2, \"mtime\": @T}"_s.arg(
        name, QString::number((name + u".zip"_s).toUtf8().size()));
}

// Expected texts take the same route as the cache texts written to disk, so both sides carry
// identical hashes and times.
Json parse(const QString& text)
{
    return Json::parse(Folder::expand(text).toStdString());
}

// The mod names from the log, in the order logged. A line of another kind throws, so a test using
// this also proves that the refresh logged nothing else.
QStringList hashed_names(const RecordingLog& gui)
{
    QStringList names;
    for (const QString& line : gui.lines()) {
        if (!line.endsWith(u": neu gehasht"_s))
            throw std::runtime_error("unexpected log line " + line.toStdString());
        names.append(line.chopped(QStringLiteral(": neu gehasht").size()));
    }
    return names;
}

// A set, so the order of the entries plays no part; keeps_insertion_order checks that separately.
std::set<std::string> keys(const Json& object)
{
    std::set<std::string> out;
    for (const auto& [key, value] : object.items())
        out.insert(key);
    return out;
}

// Records the status texts of a refresh and, at each of them, the cache file's bytes and whether
// the file was rewritten since the status before: the file's time is set far back at every
// status, and a rewrite (a new file) carries the current time again.
class WriteWatch {
public:
    explicit WriteWatch(QString file) : file_(std::move(file))
    {
        // Ages a file that is already there, so that a write before the first status can be told
        // from the test's own preparation.
        mark();
        install_status_hook([this](const QString& text, const QString& colour) {
            statuses_.append(text);
            colours_.append(colour);
            // A status comes before its archive's write. What is found at status 2 is therefore
            // the write of archive 1, and a write found at status 1 belongs to no archive.
            if (statuses_.size() == 1)
                written_before_first_ = rewritten();
            else
                written_.append(rewritten());
            contents_.append(contents());
            // Has to follow rewritten(): it resets the time that check reads. From here on a new
            // write counts for the next status.
            mark();
            // Runs last, so a callback that changes files cannot disturb what was recorded for
            // this status.
            if (on_status_)
                on_status_(static_cast<int>(statuses_.size()));
        });
    }
    // The hook holds a pointer to this object and has to be gone before the object is.
    ~WriteWatch() { install_status_hook({}); }
    // A copy would not be known to the hook, and its destructor would remove the hook of the
    // original.
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // The writes seen: those between statuses and the one after the last.
    int writes() const { return static_cast<int>(written().count(true)); }
    // For each archive, whether the file was rewritten after it (the last one's as it stands).
    QList<bool> written() const { return QList<bool>(written_) << rewritten(); }
    // The file's bytes before each archive's write, and as it stands now.
    QList<QByteArray> contents_seen() const { return QList<QByteArray>(contents_) << contents(); }
    bool written_before_first() const { return written_before_first_; }
    QStringList statuses() const { return statuses_; }
    QStringList colours() const { return colours_; }
    // The callback gets the number of statuses so far, 1 at the first.
    void on_status(std::function<void(int)> callback) { on_status_ = std::move(callback); }

private:
    // Whole seconds, which a double holds exactly, so rewritten() can compare without a tolerance.
    static constexpr qint64 OLD = 1000000000;
    void mark()
    {
        if (QFileInfo::exists(file_))
            set_file_mtime(file_, OLD, 0);
    }
    // A file that appears where none was also counts as rewritten, since its time is not OLD. A
    // rewrite with identical bytes counts too, which a comparison of contents would miss.
    bool rewritten() const { return QFileInfo::exists(file_) && file_stamp(file_).mtime != static_cast<double>(OLD); }
    // A missing file reads as empty, so creating the file shows up as a change of its bytes.
    QByteArray contents() const { return QFileInfo::exists(file_) ? read_file(file_) : QByteArray(); }

    QString file_;
    QStringList statuses_;
    QStringList colours_;
    // One shorter than statuses_: with two archives it holds the write after the first, and
    // written() adds the one after the second.
    QList<bool> written_;
    // As long as statuses_; contents_seen() adds the final state. For n archives that makes n + 1
    // states around n possible writes.
    QList<QByteArray> contents_;
    bool written_before_first_ = false;
    std::function<void(int)> on_status_;
};

QStringList progress_texts(int total)
{
    QStringList texts;
    for (int i = 1; i <= total; ++i)
        texts.append(u"🔄 Hashing Cache... (%1/%2)"_s.arg(i).arg(total));
    return texts;
}

// A refresh whose clock moves on by the save interval at every look, so that the file is written
// after every archive that changes it.
HashRefreshOptions saving_after_every_archive(int threads = 0)
{
    HashRefreshOptions options;
    options.hash_threads = threads;
    options.clock = [now = std::chrono::steady_clock::time_point()]() mutable {
        now += CACHE_SAVE_INTERVAL;
        return now;
    };
    return options;
}

// The mod names in listing order.
QStringList listed_names(const QString& mods)
{
    // Asks list_archives for the order, so that the tests do not depend on how a file system
    // happens to list its files.
    QStringList names;
    for (const ModArchive& archive : list_archives(mods))
        names.append(archive.mod_name);
    return names;
}

} // namespace

class TestHashCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refresh_data()
    {
        QTest::addColumn<QStringList>("archives");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QString>("cache"); // file text, empty for no file
        QTest::addColumn<QStringList>("hashed");
        QTest::addColumn<QString>("expected"); // the cache afterwards

        const QString ab = u"{\"a\": %1, \"bb\": %2}"_s.arg(fresh(u"a"_s), fresh(u"bb"_s));
        QTest::newRow("no cache file: all hashed")
            << QStringList{u"a.zip"_s, u"bb.zip"_s} << QStringList{} << QString() << QStringList{u"a"_s, u"bb"_s} << ab;
        QTest::newRow("unchanged: nothing hashed")
            << QStringList{u"a.zip"_s, u"bb.zip"_s} << QStringList{} << ab << QStringList{} << ab;
        QTest::newRow("time one step off: hashed")
            << QStringList{u"a.zip"_s, u"bb.zip"_s} << QStringList{}
            << u"{\"a\": %1, \"bb\": {\"hash\": \"@H:bb\", \"size\": 6, \"mtime\": @T+}}"_s.arg(fresh(u"a"_s))
            << QStringList{u"bb"_s} << ab;
        QTest::newRow("size off: hashed")
            << QStringList{u"a.zip"_s} << QStringList{} << u"{\"a\": {\"hash\": \"alt\", \"size\": 6, \"mtime\": @T}}"_s
            << QStringList{u"a"_s} << u"{\"a\": %1}"_s.arg(fresh(u"a"_s));
        const QString wrong_hash = u"{\"a\": {\"hash\": \"falsch\", \"size\": 5, \"mtime\": @T}}"_s;
        QTest::newRow("wrong hash with matching size and time is kept")
            << QStringList{u"a.zip"_s} << QStringList{} << wrong_hash << QStringList{} << wrong_hash;
        QTest::newRow("deleted archive loses its entry")
            << QStringList{u"a.zip"_s, u"bb.zip"_s} << QStringList{}
            << u"{\"weg\": {\"hash\": \"x\", \"size\": 1, \"mtime\": 1.5}, \"a\": %1, \"bb\": %2}"_s.arg(fresh(u"a"_s),
                                                                                                         fresh(u"bb"_s))
            << QStringList{} << ab;
        QTest::newRow("capital and other extensions ignored")
            << QStringList{u"a.zip"_s} << QStringList{u"C.ZIP"_s, u"d.Zip"_s, u"e.zip.bak"_s, u"f.txt"_s, u"zip"_s}
            << u"{\"C\": {\"hash\": \"x\", \"size\": 5, \"mtime\": @T}}"_s << QStringList{u"a"_s}
            << u"{\"a\": %1}"_s.arg(fresh(u"a"_s));
        QTest::newRow("umlauts, blanks, dots and the .zip archive")
            << QStringList{u"Äpfel Mod ü.v1.2.zip"_s, u".zip"_s} << QStringList{} << QString()
            << QStringList{u"Äpfel Mod ü.v1.2"_s, QString()}
            << u"{\"Äpfel Mod ü.v1.2\": %1, \"\": {\"hash\": \"61f195c86ce7785e1722d257511b144c\", "
               u"\"size\": 4, \"mtime\": @T}}"_s.arg(fresh(u"Äpfel Mod ü.v1.2"_s));
        QTest::newRow("null entry hashed") << QStringList{u"a.zip"_s} << QStringList{} << u"{\"a\": null}"_s
                                           << QStringList{u"a"_s} << u"{\"a\": %1}"_s.arg(fresh(u"a"_s));
    }
    void refresh()
    {
        QFETCH(QStringList, archives);
        QFETCH(QStringList, others);
        QFETCH(QString, cache);
        QFETCH(QStringList, hashed);
        QFETCH(QString, expected);
        Folder folder;
        for (const QString& name : archives)
            folder.add_archive(name);
        for (const QString& name : others)
            folder.add_archive(name);
        if (!cache.isEmpty())
            folder.write_cache(cache);

        RecordingLog gui;
        WriteWatch watch(folder.cache_file());
        const Json result = update_hash_cache(folder.mods, &gui, true, saving_after_every_archive());

        QStringList got = hashed_names(gui);
        got.sort();
        hashed.sort();
        QCOMPARE(got, hashed);
        const Json want = parse(expected);
        const Json on_disk = folder.cache_on_disk();
        QCOMPARE(keys(on_disk), keys(want));
        for (const auto& [key, value] : want.items())
            QVERIFY2(on_disk[key] == value, key.c_str());
        QVERIFY(result == on_disk);
        QCOMPARE(read_file(folder.cache_file()), dump_json(result));
        // Progress for every archive; the file is written after an archive exactly when its
        // bytes change, never before the first.
        QCOMPARE(watch.statuses(), progress_texts(static_cast<int>(archives.size())));
        QCOMPARE(watch.colours(), QStringList(archives.size(), u"orange"_s));
        QVERIFY(!watch.written_before_first());
        const QList<QByteArray> seen = watch.contents_seen();
        const QList<bool> written = watch.written();
        for (qsizetype k = 0; k < archives.size(); ++k)
            QCOMPARE(written[k], seen[k + 1] != seen[k]);
    }

    // A second refresh of an unchanged folder finds every byte in place and writes nothing: the
    // file stays the same file. Run with one and with several hashing threads.
    void unchanged_folder_writes_nothing_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four threads") << 4;
    }
    void unchanged_folder_writes_nothing()
    {
        QFETCH(int, threads);
        Folder folder;
        // A double steps by about 238 ns at these times, so 1007 ns becomes about 954. The second
        // refresh finds the entries unchanged only if storing, reading back and stamping all end
        // at the same double.
        for (int i = 0; i < 12; ++i)
            folder.add_archive(u"mod_%1.zip"_s.arg(i), T_SECONDS + i, 1000 * i + 7);
        HashRefreshOptions options;
        options.hash_threads = threads;
        const Json first = update_hash_cache(folder.mods, nullptr, false, options);
        const QByteArray bytes = read_file(folder.cache_file());
        QCOMPARE(bytes, dump_json(first));

        RecordingLog gui;
        // Created after the first refresh, so that the first refresh's writes are not counted.
        WriteWatch watch(folder.cache_file());
        const Json second = update_hash_cache(folder.mods, &gui, true, options);
        QVERIFY(second == first);
        QCOMPARE(gui.lines(), QStringList{});
        QCOMPARE(watch.statuses(), progress_texts(12));
        // The file's time proves that nothing was written; equal bytes alone would also fit a
        // rewrite with the same content.
        QCOMPARE(watch.writes(), 0);
        QCOMPARE(read_file(folder.cache_file()), bytes);
    }

    // A cold folder hashed by several threads: the archives are committed in listing order, so at
    // every progress text the file holds exactly the archives before it, in listing order, and
    // the log names the archives in that order. Large archives among small ones finish late.
    void cold_folder_commits_in_listing_order_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("three threads") << 3;
        QTest::newRow("eight threads") << 8;
    }
    void cold_folder_commits_in_listing_order()
    {
        QFETCH(int, threads);
        Folder folder;
        constexpr int COUNT = 24;
        QHash<QString, QByteArray> contents;
        for (int i = 0; i < COUNT; ++i) {
            const QString name = u"mod_%1"_s.arg(i);
            const QByteArray content = i % 5 == 0 ? QByteArray(3 * 1024 * 1024 + i, char('a' + i % 26))
                                                  : QByteArray(100 + i, char('a' + i % 26));
            write_file(archive_path(folder.mods, name + u".zip"_s), content);
            contents.insert(name, content);
        }
        folder.write_cache(u"{\"weg\": {\"hash\": \"x\", \"size\": 1, \"mtime\": 1.5}}"_s);
        const QStringList order = listed_names(folder.mods);

        // The file after k committed archives: the first k in listing order.
        const auto state_after = [&](int k) {
            Json expected = Json::object();
            for (int j = 0; j < k; ++j) {
                const QString& name = order[j];
                const FileStamp stamp = file_stamp(archive_path(folder.mods, name + u".zip"_s));
                expected[name.toStdString()] =
                    make_hash_cache_entry(reference_hash(contents[name], name), stamp.size, stamp.mtime);
            }
            return dump_json(expected);
        };

        RecordingLog gui;
        WriteWatch watch(folder.cache_file());
        const Json result = update_hash_cache(folder.mods, &gui, true, saving_after_every_archive(threads));

        QCOMPARE(hashed_names(gui), order);
        QCOMPARE(watch.statuses(), progress_texts(COUNT));
        const QList<QByteArray> seen = watch.contents_seen();
        for (int k = 1; k <= COUNT; ++k)
            QCOMPARE(seen[k], state_after(k));
        QCOMPARE(watch.writes(), COUNT);
        QCOMPARE(dump_json(result), state_after(COUNT));
    }

    // The file is written after an archive once the save interval has passed since the start or
    // the last write, and after the last archive; each write holds the archives committed so far,
    // so a kill loses at most the interval's hashing. Times are those of the refresh's clock at
    // each archive's commit, in ms from the refresh's start.
    void writes_at_most_twice_a_second_data()
    {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<bool>>("written"); // after each archive
        QTest::newRow("quick: only at the end")
            << QList<int>{0, 10, 20, 30, 40} << QList<bool>{false, false, false, false, true};
        QTest::newRow("every half second")
            << QList<int>{100, 500, 700, 999, 1000, 1001} << QList<bool>{false, true, false, false, true, true};
        QTest::newRow("one slow archive first")
            << QList<int>{2000, 2001, 2499, 2500} << QList<bool>{true, false, false, true};
        QTest::newRow("each slow") << QList<int>{600, 1200, 1800} << QList<bool>{true, true, true};
    }
    void writes_at_most_twice_a_second()
    {
        QFETCH(QList<int>, times);
        QFETCH(QList<bool>, written);
        Folder folder;
        for (qsizetype i = 0; i < times.size(); ++i)
            folder.add_archive(u"mod_%1.zip"_s.arg(i));
        const QStringList order = listed_names(folder.mods);
        const auto state_after = [&](qsizetype k) {
            Json expected = Json::object();
            for (qsizetype j = 0; j < k; ++j)
                expected[order[j].toStdString()] = parse(fresh(order[j]));
            return dump_json(expected);
        };

        std::atomic<int> now_ms{0};
        HashRefreshOptions options;
        options.hash_threads = 2;
        options.clock = [&now_ms] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms.load()));
        };
        RecordingLog gui;
        WriteWatch watch(folder.cache_file());
        // The status of an archive comes after its commit and before the file is written.
        watch.on_status([&](int i) { now_ms = times[i - 1]; });
        const Json result = update_hash_cache(folder.mods, &gui, true, options);

        QCOMPARE(hashed_names(gui), order);
        QCOMPARE(watch.written(), written);
        const QList<QByteArray> seen = watch.contents_seen();
        qsizetype last_written = 0;
        for (qsizetype k = 1; k <= times.size(); ++k) {
            if (written[k - 1])
                last_written = k;
            if (last_written > 0)
                QCOMPARE(seen[k], state_after(last_written));
            else
                QCOMPARE(seen[k], QByteArray());
        }
        QCOMPARE(read_file(folder.cache_file()), dump_json(result));
    }

    // An archive that changes after a pool thread hashed it, before its turn: the hash found
    // ahead belongs to the old content, so the entry gets the new content's hash with the new
    // size and time (never the old hash with the new stamp).
    void an_archive_changed_after_its_hash_ahead_is_hashed_again_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four threads") << 4;
    }
    void an_archive_changed_after_its_hash_ahead_is_hashed_again()
    {
        QFETCH(int, threads);
        Folder folder;
        for (const QString& name : {u"a.zip"_s, u"b.zip"_s, u"c.zip"_s})
            folder.add_archive(name);
        const QStringList order = listed_names(folder.mods);
        const QString second = archive_path(folder.mods, order[1] + u".zip"_s);
        const QByteArray changed = "a new version of the second archive";

        std::promise<void> rewritten;
        std::future<void> rewritten_seen = rewritten.get_future();
        std::atomic<bool> once{false};
        HashRefreshOptions options = saving_after_every_archive(threads);
        options.after_ahead_hash = [&](const QString& path) {
            if (path != second || once.exchange(true))
                return;
            write_file(second, changed);
            set_file_mtime(second, T_SECONDS + 50, 0);
            rewritten.set_value();
        };
        WriteWatch watch(folder.cache_file());
        bool waited = false;
        watch.on_status([&](int i) {
            // After the first archive's commit: the second was submitted with it and is hashed
            // ahead; its turn comes only once it was rewritten.
            if (i == 1)
                waited =
                    rewritten_seen.wait_for(std::chrono::milliseconds(EVENT_TIMEOUT_MS)) == std::future_status::ready;
        });
        RecordingLog gui;
        const Json result = update_hash_cache(folder.mods, &gui, true, options);
        QVERIFY(waited);
        const FileStamp stamp = file_stamp(second);
        QCOMPARE(stamp.mtime, static_cast<double>(T_SECONDS + 50));
        const Json expected = make_hash_cache_entry(reference_hash(changed, order[1]), stamp.size, stamp.mtime);
        QCOMPARE(QString::fromStdString(result[order[1].toStdString()].dump()),
                 QString::fromStdString(expected.dump()));
        QVERIFY(folder.cache_on_disk() == result);
        QCOMPARE(hashed_names(gui), order);
    }

    // With a stop flag the refresh looks at it between the blocks of one archive: an archive that
    // is a named pipe delivers two blocks and all but one byte of the third, so the reader waits
    // inside the third; then Stop is raised and the last byte of that block written. The refresh
    // ends there, without waiting for a fourth block that never comes, and commits nothing of it.
    void stop_is_seen_between_the_blocks_of_one_archive()
    {
        const QString mkfifo = QStandardPaths::findExecutable(u"mkfifo"_s);
        if (mkfifo.isEmpty())
            QSKIP("needs a named pipe in the mods folder (mkfifo); Windows and Wine have none");
        Folder folder;
        folder.add_archive(u"before.zip"_s);
        folder.write_cache(u"{}"_s);
        const QString pipe = archive_path(folder.mods, u"pipe.zip"_s);
        QCOMPARE(QProcess::execute(mkfifo, {pipe}), 0);

        std::atomic<bool> stop{false};
        QSemaphore first_blocks_read;
        QSemaphore write_more;
        QSemaphore refresh_ended;
        std::thread writer([&] {
            QFile out(pipe);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return; // the refresh never opened it: the checks below fail
            // A pipe holds 64 KiB: once these writes return, the reader has taken more than two
            // blocks and cannot finish the third.
            const QByteArray block(HASH_BLOCK_SIZE, 'x');
            out.write(block);
            out.write(block);
            out.write(block.chopped(1));
            first_blocks_read.release();
            write_more.acquire();
            out.write("y", 1); // the third block is whole
            write_more.acquire(); // kept open until the test is done: the archive never ends
        });
        bool stopped = false;
        std::thread refresh([&] {
            HashRefreshOptions options;
            options.stop = &stop;
            options.hash_threads = 1;
            try {
                update_hash_cache(folder.mods, nullptr, false, options);
            } catch (const StopRequested&) {
                stopped = true;
            } catch (const std::exception&) {}
            refresh_ended.release();
        });
        const bool read = first_blocks_read.tryAcquire(1, EVENT_TIMEOUT_MS);
        stop = true;
        write_more.release();
        const bool ended = refresh_ended.tryAcquire(1, EVENT_TIMEOUT_MS);
        write_more.release(); // the writer closes the pipe: a reader still waiting ends too
        refresh.join();
        writer.join();
        QVERIFY(read);
        QVERIFY2(ended, "the refresh did not see the Stop while the archive was still being read");
        QVERIFY(stopped);
        const Json cache = folder.cache_on_disk();
        QVERIFY(!cache.contains("pipe"));
    }

    // The needs-hashing rule on one archive: numbers compare by value whatever their JSON kind.
    void needs_hashing_rule_data()
    {
        // The archive is a.zip with 5 bytes in all rows, so an entry with size 5 and the row's
        // time counts as unchanged.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("nanoseconds");
        QTest::addColumn<bool>("hashed");
        QTest::newRow("float time equal")
            << u"{\"hash\": \"h\", \"size\": 5, \"mtime\": 1700000000.25}"_s << T_SECONDS << T_NANOSECONDS << false;
        // The file's time has no fraction here, so the integer equals it. The next row has the
        // same entry and a file a quarter second later.
        QTest::newRow("integer time of another writer")
            << u"{\"hash\": \"h\", \"size\": 5, \"mtime\": 1700000000}"_s << T_SECONDS << 0 << false;
        QTest::newRow("integer time, file has a fraction")
            << u"{\"hash\": \"h\", \"size\": 5, \"mtime\": 1700000000}"_s << T_SECONDS << T_NANOSECONDS << true;
        QTest::newRow("float size") << u"{\"hash\": \"h\", \"size\": 5.0, \"mtime\": 1700000000.25}"_s << T_SECONDS
                                    << T_NANOSECONDS << false;
        // 5.5 must not be cut to 5 before the comparison.
        QTest::newRow("float size with a fraction")
            << u"{\"hash\": \"h\", \"size\": 5.5, \"mtime\": 1700000000.25}"_s << T_SECONDS << T_NANOSECONDS << true;
        // Text is not converted to a number: "5" differs from 5, and the same holds for the time
        // in the next row.
        QTest::newRow("size as text") << u"{\"hash\": \"h\", \"size\": \"5\", \"mtime\": 1700000000.25}"_s << T_SECONDS
                                      << T_NANOSECONDS << true;
        QTest::newRow("time as text") << u"{\"hash\": \"h\", \"size\": 5, \"mtime\": \"1700000000.25\"}"_s << T_SECONDS
                                      << T_NANOSECONDS << true;
        QTest::newRow("no size") << u"{\"hash\": \"h\", \"mtime\": 1700000000.25}"_s << T_SECONDS << T_NANOSECONDS
                                 << true;
        QTest::newRow("no time") << u"{\"hash\": \"h\", \"size\": 5}"_s << T_SECONDS << T_NANOSECONDS << true;
        QTest::newRow("empty entry") << u"{}"_s << T_SECONDS << T_NANOSECONDS << true;
        // Just size and time decide, so an entry without a hash passes as unchanged and stays
        // without one.
        QTest::newRow("no hash, size and time match")
            << u"{\"size\": 5, \"mtime\": 1700000000.25}"_s << T_SECONDS << T_NANOSECONDS << false;
        // The largest unsigned 64-bit number, which would turn into -1 if it were read as signed.
        // Here and with the negative size below, the comparison has to see a plain difference from
        // 5.
        QTest::newRow("huge unsigned size")
            << u"{\"hash\": \"h\", \"size\": 18446744073709551615, \"mtime\": 1700000000.25}"_s << T_SECONDS
            << T_NANOSECONDS << true;
        QTest::newRow("negative size") << u"{\"hash\": \"h\", \"size\": -5, \"mtime\": 1700000000.25}"_s << T_SECONDS
                                       << T_NANOSECONDS << true;
        // Seconds plus 1e-9 times nanoseconds has to give the very double of the file's stamp. A
        // sum rounded differently could be one step off and would cause a new hash.
        QTest::newRow("nanosecond time as written")
            << u"{\"hash\": \"h\", \"size\": 5, \"mtime\": %1}"_s.arg(json_number(1700000000.0 + 1e-9 * 123456789.0))
            << T_SECONDS << 123456789 << false;
        // One microsecond is about four steps of a double at this size, so the two times are
        // different numbers.
        QTest::newRow("time a microsecond off")
            << u"{\"hash\": \"h\", \"size\": 5, \"mtime\": 1700000000.250001}"_s << T_SECONDS << T_NANOSECONDS << true;
    }
    void needs_hashing_rule()
    {
        QFETCH(QString, entry);
        QFETCH(qint64, seconds);
        QFETCH(int, nanoseconds);
        QFETCH(bool, hashed);
        Folder folder;
        folder.add_archive(u"a.zip"_s, seconds, nanoseconds);
        folder.write_cache(u"{\"a\": %1}"_s.arg(entry));
        RecordingLog gui;
        update_hash_cache(folder.mods, &gui);
        QCOMPARE(hashed_names(gui), hashed ? QStringList{u"a"_s} : QStringList{});
        // A hashed archive gets all three members anew. Otherwise the entry has to equal the
        // test's own, odd number kinds and missing members included.
        const Json stored = folder.cache_on_disk()["a"];
        if (hashed) {
            QCOMPARE(QString::fromStdString(stored["hash"].get<std::string>()), reference_hash("a.zip", u"a"_s));
            QCOMPARE(stored["size"].get<std::int64_t>(), std::int64_t(5));
            QCOMPARE(stored["mtime"].get<double>(), file_stamp(archive_path(folder.mods, u"a.zip"_s)).mtime);
        } else {
            QVERIFY(stored == parse(entry));
        }
    }

    // A replaced entry keeps its place; new names are appended in listing order.
    void keeps_insertion_order()
    {
        Folder folder;
        for (const QString& name : {u"z.zip"_s, u"a.zip"_s, u"n1.zip"_s, u"n2.zip"_s, u"n3.zip"_s})
            folder.add_archive(name);
        // The order z, a is the file's own. "weg" between them is dropped and the null of "a" is
        // filled in place, so the names z and a stay in front, whatever the listing order.
        folder.write_cache(u"{\"z\": %1, \"weg\": {}, \"a\": null}"_s.arg(fresh(u"z"_s)));
        update_hash_cache(folder.mods);
        QStringList expected{u"z"_s, u"a"_s};
        // The names n1 to n3 are new to the file and follow in the order in which the folder lists
        // them.
        for (const QString& name : listed_names(folder.mods)) {
            if (name.startsWith(u'n'))
                expected.append(name);
        }
        QStringList order;
        const Json on_disk = folder.cache_on_disk();
        for (const auto& [key, value] : on_disk.items())
            order.append(QString::fromStdString(key));
        QCOMPARE(order, expected);
    }

    // With no archive found the refresh ends before any clean-up: the entry "weg" stays although
    // no such archive exists. x.ZIP does not count as an archive because of its capitals.
    void no_archives_leaves_file_untouched()
    {
        Folder folder;
        folder.add_archive(u"x.ZIP"_s);
        folder.write_cache(u"{\"weg\": {\"hash\": \"x\", \"size\": 1, \"mtime\": 1.5}}"_s);
        const QByteArray before = read_file(folder.cache_file());
        RecordingLog gui;
        WriteWatch watch(folder.cache_file());
        const Json result = update_hash_cache(folder.mods, &gui, true);
        // No status is expected, so this rests on the one look at the file after the refresh.
        QCOMPARE(watch.writes(), 0);
        QCOMPARE(watch.statuses(), QStringList{});
        QCOMPARE(read_file(folder.cache_file()), before);
        QVERIFY(result == Json::parse(before.toStdString()));
        QCOMPARE(gui.lines(), QStringList{});
    }

    // Gives an empty object and creates no file for it.
    void no_archives_and_no_cache_writes_nothing()
    {
        Folder folder;
        QVERIFY(update_hash_cache(folder.mods) == Json::object());
        QVERIFY(!folder.has_cache());
    }

    // Reads back what another stat-based tool wrote: Python's json with os.stat's values.
    void accepts_cache_written_by_python()
    {
        const QString python = working_python3();
        if (python.isEmpty())
            QSKIP("no Python 3 that runs (python3 or python on PATH)");
        Folder folder;
        folder.add_archive(u"Mod Ä.zip"_s, 1712345678, 987654321);
        folder.add_archive(u"b.zip"_s, 1712345678, 0);
        // Times whose shortest text has fewer digits than a grisu-style writer gives.
        folder.add_archive(u"c.zip"_s, 1797608252, 500790000);
        folder.add_archive(u"d.zip"_s, 1617697592, 639238000);
        QProcess process;
        process.setWorkingDirectory(folder.tmp.path());
        process.start(python,
                      {u"-c"_s,
                       u"import json,os\n"
                       u"c={}\n"
                       u"for f in os.listdir('mods'):\n"
                       u"  s=os.stat(os.path.join('mods',f))\n"
                       u"  c[f[:-4]]={'hash':'py','size':s.st_size,'mtime':s.st_mtime}\n"
                       u"json.dump(c,open('mod_hash_cache.json','w'),indent=4)\n"_s});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray written_by_python = read_file(folder.cache_file());
        RecordingLog gui;
        WriteWatch watch(folder.cache_file());
        const Json result = update_hash_cache(folder.mods, &gui, true);
        QCOMPARE(gui.lines(), QStringList{});
        QCOMPARE(result["Mod Ä"]["hash"].get<std::string>(), std::string("py"));
        QCOMPARE(result["b"]["hash"].get<std::string>(), std::string("py"));
        // Python's layout and numbers are the program's: nothing to write, the file stays as is.
        QCOMPARE(watch.writes(), 0);
        QCOMPARE(read_file(folder.cache_file()), written_by_python);
    }

    // A folder named like an archive fails when its turn comes; the file keeps the state after
    // the archives before it.
    void folder_named_like_archive_fails_data()
    {
        QTest::addColumn<QStringList>("archives");
        QTest::addColumn<int>("threads");
        const QStringList some{u"a.zip"_s, u"b.zip"_s, u"c.zip"_s, u"d.zip"_s, u"e.zip"_s,
                               u"f.zip"_s, u"g.zip"_s, u"h.zip"_s, u"i.zip"_s, u"j.zip"_s};
        // No archive comes before x.zip in this row, so the refresh fails before its first write.
        QTest::newRow("alone") << QStringList{} << 1;
        QTest::newRow("among archives, one thread") << some << 1;
        QTest::newRow("among archives, four threads") << some << 4;
    }
    void folder_named_like_archive_fails()
    {
        QFETCH(QStringList, archives);
        QFETCH(int, threads);
        Folder folder;
        for (const QString& name : archives)
            folder.add_archive(name);
        make_folder(archive_path(folder.mods, u"x.zip"_s));
        folder.write_cache(u"{\"weg\": {\"hash\": \"x\", \"size\": 1, \"mtime\": 1.5}}"_s);
        const QByteArray before = read_file(folder.cache_file());
        HashRefreshOptions options;
        options.hash_threads = threads;
        try {
            update_hash_cache(folder.mods, nullptr, false, options);
            QFAIL("refresh over a folder named x.zip succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(archive_path(folder.mods, u"x.zip"_s)), qPrintable(e.text()));
        }
        // The listing order decides how far the refresh gets. If x comes third, the two archives
        // before it are in the file and all after it are missing, even if another thread had
        // hashed them already.
        const QStringList listed = listed_names(folder.mods);
        const QStringList done = listed.mid(0, listed.indexOf(u"x"_s));
        // Without a commit the old bytes remain, "weg" included. After the first commit "weg" is
        // gone.
        if (done.isEmpty()) {
            QCOMPARE(read_file(folder.cache_file()), before);
            return;
        }
        QString expected = u"{"_s;
        // The text starts with "{", so a size above 1 means that an entry is already there and a
        // comma is needed.
        for (const QString& name : done)
            expected += (expected.size() > 1 ? u", "_s : QString()) + u"\"%1\": %2"_s.arg(name, fresh(name));
        const Json on_disk = folder.cache_on_disk();
        QVERIFY(on_disk == parse(expected + u"}"_s));
    }

    // An archive removed after the pool may have hashed it still fails at its turn.
    void vanished_archive_fails_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four threads") << 4;
    }
    void vanished_archive_fails()
    {
        QFETCH(int, threads);
        Folder folder;
        for (const QString& name : {u"a.zip"_s, u"b.zip"_s, u"c.zip"_s})
            folder.add_archive(name);
        const QStringList listed = listed_names(folder.mods);
        const QString last = archive_path(folder.mods, listed.last() + u".zip"_s);
        WriteWatch watch(folder.cache_file());
        bool removed = false;
        watch.on_status([&](int i) {
            // Windows refuses to remove a file another thread has open: a pool thread may be
            // hashing it right now, and closes it when its hash is done. A file removed while a
            // handle that allows it is open keeps its name until that handle closes (Wine does
            // so; Windows without POSIX delete semantics too): the archive has vanished once its
            // name has.
            if (i == 1)
                QTRY_VERIFY_WITH_TIMEOUT((removed = removed || QFile::remove(last)) && !QFileInfo::exists(last),
                                         EVENT_TIMEOUT_MS);
        });
        HashRefreshOptions options;
        options.hash_threads = threads;
        try {
            update_hash_cache(folder.mods, nullptr, true, options);
            QFAIL("refresh over a vanished archive succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(last), qPrintable(e.text()));
        }
        QVERIFY(removed);
        QCOMPARE(watch.statuses(), progress_texts(3).mid(0, 2));
        const Json expected =
            parse(u"{\"%1\": %2, \"%3\": %4}"_s.arg(listed[0], fresh(listed[0]), listed[1], fresh(listed[1])));
        QVERIFY(folder.cache_on_disk() == expected);
    }

    void entry_that_is_no_object_fails()
    {
        Folder folder;
        folder.add_archive(u"a.zip"_s);
        folder.add_archive(u"b.zip"_s);
        // Both entries are bad, so the refresh fails whichever archive is listed first, and the
        // message has to name that one. Nothing has been written by then.
        folder.write_cache(u"{\"a\": \"text\", \"b\": 5}"_s);
        const QByteArray before = read_file(folder.cache_file());
        try {
            update_hash_cache(folder.mods);
            QFAIL("refresh over a cache entry that is no object succeeded");
        } catch (const Error& e) {
            const QString first = listed_names(folder.mods).first();
            QVERIFY2(e.text().contains(u"\"%1\""_s.arg(first)), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QString::fromLatin1(HASH_CACHE_FILE)), qPrintable(e.text()));
        }
        QCOMPARE(read_file(folder.cache_file()), before);
    }

    // A cache that cannot be parsed or is no object is not replaced; every refresh fails on it.
    void broken_cache_fails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << u"{\"a\": {\"hash\": "_s;
        QTest::newRow("empty file") << QString();
        // This row and the next are valid JSON, but not an object with entries by mod name.
        QTest::newRow("array") << u"[1, 2]"_s;
        QTest::newRow("text") << u"\"cache\""_s;
    }
    void broken_cache_fails()
    {
        QFETCH(QString, text);
        Folder folder;
        folder.add_archive(u"a.zip"_s);
        write_file(folder.cache_file(), text.toUtf8());
        // The second run shows that the first neither removed nor replaced the file: the same
        // error comes again over the same bytes.
        for (int run = 0; run < 2; ++run) {
            try {
                update_hash_cache(folder.mods);
                QFAIL("refresh over a broken cache succeeded");
            } catch (const Error& e) {
                QVERIFY2(e.text().contains(QString::fromLatin1(HASH_CACHE_FILE)), qPrintable(e.text()));
            }
            QCOMPARE(read_file(folder.cache_file()), text.toUtf8());
        }
    }

    // A folder that does not exist is an error, unlike an empty one, which gives the cache as it
    // stands.
    void missing_mods_folder_fails()
    {
        Folder folder;
        const QString missing = folder.tmp.filePath(u"gibtsnicht/mods"_s);
        QVERIFY_THROWS_EXCEPTION(Error, update_hash_cache(missing));
    }

    void save_and_load_round_trip()
    {
        Folder folder;
        // A missing file loads as an empty cache, not as an error.
        QVERIFY(load_hash_cache() == Json::object());
        Json cache = Json::object();
        const double mtime = 1700000000.0 + 1e-9 * 987654321.0;
        cache["Äpfel 🚜"] = make_hash_cache_entry(u"0123456789abcdef0123456789abcdef"_s, 123, mtime);
        cache["b"] = make_hash_cache_entry(u"ffffffffffffffffffffffffffffffff"_s, 0, 1.5);
        save_hash_cache(cache);
        const QByteArray bytes = read_file(folder.cache_file());
        QCOMPARE(bytes, dump_json(cache));
        // Umlauts and the emoji have to be stored as escapes, so the file is plain ASCII.
        for (const char c : bytes)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        const Json loaded = load_hash_cache();
        QVERIFY(loaded == cache);
        QCOMPARE(loaded["Äpfel 🚜"]["mtime"].get<double>(), mtime); // exact, not approximately
        // The members keep the order in which make_hash_cache_entry sets them. The byte
        // comparisons in these tests depend on it.
        QStringList members;
        for (const auto& [key, value] : loaded["b"].items())
            members.append(QString::fromStdString(key));
        QCOMPARE(members, (QStringList{u"hash"_s, u"size"_s, u"mtime"_s}));
    }

    // The refresh assembles the file from kept entry texts; it must be dump_json's layout exactly.
    void document_bytes_match_dump_json_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << u"{}"_s;
        QTest::newRow("entries")
            << u"{\"a\": {\"hash\": \"h\", \"size\": 1, \"mtime\": 1700000000.123456}, \"b\": null}"_s;
        QTest::newRow("escapes and non-ASCII")
            << u"{\"Ä \\\"q\\\" \\\\ \\t 🚜\": {\"hash\": \"ü\\n\", \"size\": -1, \"mtime\": 1e300}}"_s;
        // Empty lists and objects, and values nested several levels deep, where indentation could
        // most easily differ from dump_json.
        QTest::newRow("nested values")
            << u"{\"x\": {\"list\": [1, [], {}, [2, {\"k\": true}]], \"o\": {}, \"e\": \"\"}, \"y\": [], \"z\": 0.5}"_s;
    }
    void document_bytes_match_dump_json()
    {
        QFETCH(QString, text);
        const Json original = Json::parse(text.toStdString());
        HashCacheDocument document(original);
        QCOMPARE(document.bytes(), dump_json(original));
        QVERIFY(document.to_json() == original);

        // The same changes are made to a plain Json and to the document, and the two are compared
        // after each step. A new key goes to the end.
        Json changed = original;
        changed["neu Ö"] = make_hash_cache_entry(u"h"_s, 7, 2.25);
        document.put("neu Ö", make_hash_cache_entry(u"h"_s, 7, 2.25));
        // Just the row "entries" has an "a". It is replaced at its old place, in front of "b", by
        // a value of another shape.
        if (original.contains("a")) {
            changed["a"] = {{"ersetzt", true}};
            document.put("a", Json{{"ersetzt", true}});
        }
        QCOMPARE(document.bytes(), dump_json(changed));
        QVERIFY(document.to_json() == changed);
        // find gives a pointer to the entry, or null for a name that is not there.
        QVERIFY(document.find("neu Ö") != nullptr && *document.find("neu Ö") == changed["neu Ö"]);
        QVERIFY(document.find("fehlt") == nullptr);

        document.keep_only({"neu Ö"});
        const Json kept = {{"neu Ö", changed["neu Ö"]}};
        QCOMPARE(document.bytes(), dump_json(kept));
        QVERIFY(document.to_json() == kept);
        // Keeping no names leaves the document empty, and it then has to give the same bytes as an
        // empty object.
        document.keep_only({});
        QCOMPARE(document.bytes(), dump_json(Json::object()));
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestHashCache)
#include "test_hash_cache.moc"
