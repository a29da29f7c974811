/*
 * Checks how a mods folder is listed and how an archive is stamped with its size and modification
 * time. The listing tests fill a temporary folder and compare names, once sorted and once in the
 * order the file system gives. The stamp tests set a file's time to a known value and compare
 * file_stamp with Python's answer or with a constant. Tests that lean on an outside program or on
 * the right to make links skip themselves where it is not available.
 */
#include "core/error.h"
#include "inventory/mods_folder.h"
#include "inventory_fixture.h"
#include "support/python.h"
#include "support/test_main.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

// Python's os.stat(path).st_mtime, or false when no Python 3 runs here.
bool python_mtime(const QString& path, double& mtime)
{
    // Without a usable Python the caller gets false and skips; a Python that starts but fails
    // throws instead, so a broken run cannot pass for a missing one.
    const QString python = working_python3();
    if (python.isEmpty())
        return false;
    QProcess process;
    // The path travels as an argument of its own, so blanks and umlauts need no quoting. repr
    // prints enough digits for the text to read back as exactly the same double.
    process.start(python, {u"-c"_s, u"import os,sys; print(repr(os.stat(sys.argv[1]).st_mtime))"_s, path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        throw std::runtime_error("python3 failed: " + process.readAllStandardError().toStdString());
    const QByteArray text = process.readAllStandardOutput().trimmed();
    // from_chars ignores the locale, so the decimal point is read alike everywhere. It stops at
    // the first character it cannot use, hence the check below that it reached the end.
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), mtime);
    if (result.ec != std::errc() || result.ptr != text.constData() + text.size())
        throw std::runtime_error("unexpected python3 output: " + text.toStdString());
    return true;
}

// Gives the bit pattern of a double for an exact comparison. QCOMPARE on two doubles allows a
// relative difference of about 1e-12, which at 1700000000 seconds is more than a millisecond.
std::uint64_t bits(double value)
{
    std::uint64_t out = 0;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// Keeps the order of the listing, which keeps_file_system_order relies on.
QStringList file_names(const std::vector<ModArchive>& archives)
{
    QStringList names;
    for (const ModArchive& archive : archives)
        names.append(archive.file_name);
    return names;
}

} // namespace

class TestModsFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lists_archives_only()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString mods = dir.filePath(u"mods"_s);
        make_folder(mods);
        // The suffix is matched with its case: GROSS.zip counts, b.ZIP and c.Zip do not. Neither
        // does the name zip, which lacks the dot.
        for (const QString& name : {u"a.zip"_s, u"Äpfel Mod ü.v1.2.zip"_s, u".zip"_s, u"GROSS.zip"_s, u"b.ZIP"_s,
                                    u"c.Zip"_s, u"d.zip.bak"_s, u"e.txt"_s, u"zip"_s})
            write_file(archive_path(mods, name), "x");
        // Entries are chosen by name alone, so a folder called folder.zip is listed too, while the
        // archive inside _backup stays out because subfolders are not searched.
        make_folder(archive_path(mods, u"folder.zip"_s));
        make_folder(archive_path(mods, u"_backup"_s));
        write_file(archive_path(mods, u"_backup/inside.zip"_s), "x");

        const std::vector<ModArchive> archives = list_archives(mods);
        QStringList names = file_names(archives);
        // Sorted because the listing comes in no promised order; the sort goes by character code,
        // which puts G before a and Ä last.
        names.sort();
        QCOMPARE(names,
                 (QStringList{u".zip"_s, u"GROSS.zip"_s, u"a.zip"_s, u"folder.zip"_s, u"Äpfel Mod ü.v1.2.zip"_s}));
        // The mod name is the file name without its last four characters. For the file .zip it is
        // therefore empty, whereas hash_base_name keeps .zip whole.
        for (const ModArchive& archive : archives)
            QCOMPARE(archive.mod_name + u".zip"_s, archive.file_name);
    }

    // The listing keeps the file system's own order: the same as `ls -f`, which does not sort.
    void keeps_file_system_order()
    {
        const QString ls = QStandardPaths::findExecutable(u"ls"_s);
        if (ls.isEmpty())
            QSKIP("no ls to compare with");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 200; ++i)
            write_file(dir.filePath(u"mod_%1.zip"_s.arg(i)), "x");
        QProcess process;
        process.start(ls, {u"-f"_s, dir.path()});
        QVERIFY(process.waitForFinished(60000));
        QStringList expected;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QString name = QString::fromUtf8(line);
            // Also drops the entries . and .. that ls -f prints, and the empty piece after the
            // last line break.
            if (name.endsWith(u".zip"_s))
                expected.append(name);
        }
        QCOMPARE(expected.size(), 200);
        QCOMPARE(file_names(list_archives(dir.path())), expected);
    }

    void missing_folder_fails()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString mods = dir.filePath(u"mods"_s);
        // A missing folder must throw: an empty list would look the same as a folder without
        // archives.
        try {
            list_archives(mods);
            QFAIL("listing a missing folder succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(mods)), qPrintable(e.text()));
        }
    }

    void stamp_has_size()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"Größe.zip"_s);
        write_file(path, QByteArray(12345, 'a'));
        QCOMPARE(file_stamp(path).size, std::int64_t(12345));
    }

    // The time equals, bit for bit, what Python's os.stat gives, so cache files written by
    // stat-based tools match ours.
    void stamp_time_matches_python_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("nanoseconds");
        // Near 1.7 billion seconds neighbouring doubles lie about 238 nanoseconds apart, so these
        // times get rounded and the way seconds and nanoseconds are combined can show in the last
        // bit.
        QTest::newRow("nanoseconds") << qint64(1700000000) << 123456789;
        QTest::newRow("just below a second") << qint64(1734567890) << 999999999;
        // Too small a step for a double of this size: the nearest value is 1600000000 itself.
        QTest::newRow("one nanosecond") << qint64(1600000000) << 1;
        QTest::newRow("whole second") << qint64(1700000000) << 0;
        QTest::newRow("odd tail") << qint64(1234567891) << 987654321;
        // At 12345 seconds doubles lie far closer together than a nanosecond, so the fraction
        // survives almost unrounded.
        QTest::newRow("early") << qint64(12345) << 678901234;
    }
    void stamp_time_matches_python()
    {
        QFETCH(qint64, seconds);
        QFETCH(int, nanoseconds);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"Zeit mod.v2.zip"_s);
        write_file(path, "x");
        // Set after writing, since a write would move the time to now.
        set_file_mtime(path, seconds, nanoseconds);
        double expected = 0;
        if (!python_mtime(path, expected))
            QSKIP("no Python 3 that runs (python3 or python on PATH)");
        const double mtime = file_stamp(path).mtime;
        QCOMPARE(bits(mtime), bits(expected));
    }

    // A linked archive is stamped with its target's size and time (as os.stat does), not the
    // link's own; and an archive deep enough to pass the classic 260-character limit is stamped
    // like any other.
    void stamp_is_the_target_s_data()
    {
        QTest::addColumn<bool>("through_link");
        QTest::addColumn<bool>("long_path");
        QTest::newRow("symbolic link") << true << false;
        QTest::newRow("path of 300+ characters") << false << true;
    }
    void stamp_is_the_target_s()
    {
        QFETCH(bool, through_link);
        QFETCH(bool, long_path);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString folder = dir.path();
        if (long_path) {
            // Each pass adds 29 characters, so the path ends up with 300 to 328. Many short
            // folders are used because file systems also limit the length of a single name.
            while (folder.size() < 300)
                folder += u"/Unterordner mit langem Namen"_s;
            QVERIFY(QDir().mkpath(folder));
        }
        const QString target = folder + u"/Ziel.zip"_s;
        write_file(target, QByteArray(12345, 'a'));
        // Half a second has an exact double, so the expected 1600000000.5 can be written as a
        // constant without Python.
        set_file_mtime(target, 1600000000, 500000000);
        QString path = target;
        // The link is made just now and has a size of its own, so a stamp taken from the link
        // would miss both expected values.
        if (through_link) {
            path = dir.filePath(u"Verweis.zip"_s);
            std::error_code error;
            std::filesystem::create_symlink(std::filesystem::path(target.toStdU16String()),
                                            std::filesystem::path(path.toStdU16String()), error);
            if (error) // Windows without the right to make links
                QSKIP(error.message().c_str());
        }
        const FileStamp stamp = file_stamp(path);
        QCOMPARE(stamp.size, std::int64_t(12345));
        QCOMPARE(stamp.mtime, 1600000000.5);
    }

    void stamp_of_missing_entry_fails()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"weg.zip"_s);
        // A missing file must not yield a stamp of zeros, which a caller could take for a real
        // one; the error has to name the path.
        try {
            file_stamp(path);
            QFAIL("stamp of a missing file succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(path)), qPrintable(e.text()));
        }
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestModsFolder)
#include "test_mods_folder.moc"
