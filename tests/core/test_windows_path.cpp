// The path form handed to Win32 file functions: long absolute paths get the extended-length
// prefix, with "." and ".." resolved because the system no longer does it for them.

#include "core/windows_path.h"
#include "support/test_main.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A folder name repeated until the path passes the classic limit.
QString long_tail(const QString& separator)
{
    QStringList parts;
    // The names run from Ordner00 to Ordner29, padded to 8 characters each: 30 * 8 + 29 separators
    // = 269 characters, over the limit of 247 before any drive or share is added.
    for (int i = 0; i < 30; ++i)
        parts.append(u"Ordner%1"_s.arg(i, 2, 10, QChar(u'0')));
    return parts.join(separator);
}

} // namespace

class TestWindowsPath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void forms_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString tail = long_tail(u"\\"_s);
        QTest::newRow("short stays plain") << u"C:/Spiele/mods/a.zip"_s << u"C:\\Spiele\\mods\\a.zip"_s;
        QTest::newRow("short keeps its dots") << u"C:\\a\\..\\b.zip"_s << u"C:\\a\\..\\b.zip"_s;
        QTest::newRow("long drive path") << (u"C:/"_s + long_tail(u"/"_s) + u"/a.zip"_s)
                                         << (u"\\\\?\\C:\\"_s + tail + u"\\a.zip"_s);
        // The "." segment drops out and "weg\.." cancels itself, so only the tail and a.zip
        // remain.
        QTest::newRow("long with dot segments")
            << (u"D:\\"_s + tail + u"\\.\\weg\\..\\a.zip"_s) << (u"\\\\?\\D:\\"_s + tail + u"\\a.zip"_s);
        QTest::newRow("long with doubled separators")
            << (u"D:\\\\"_s + tail + u"\\\\a.zip"_s) << (u"\\\\?\\D:\\"_s + tail + u"\\a.zip"_s);
        QTest::newRow(".. never climbs above the drive") << (u"C:\\..\\"_s + tail) << (u"\\\\?\\C:\\"_s + tail);
        QTest::newRow("long network path")
            << (u"\\\\server\\share\\"_s + tail) << (u"\\\\?\\UNC\\server\\share\\"_s + tail);
        QTest::newRow("long network path with slashes")
            << (u"//server/share/"_s + long_tail(u"/"_s)) << (u"\\\\?\\UNC\\server\\share\\"_s + tail);
        // Behind the prefix Windows takes ".." literally, so a path that already has it is passed
        // through and not resolved.
        QTest::newRow("already extended")
            << (u"\\\\?\\C:\\"_s + tail + u"\\..\\x"_s) << (u"\\\\?\\C:\\"_s + tail + u"\\..\\x"_s);
        QTest::newRow("device path") << u"\\\\.\\COM1"_s << u"\\\\.\\COM1"_s;
        // The extended form has to be absolute, so a relative path gets no prefix whatever its
        // length; its slashes are still turned.
        QTest::newRow("long relative stays plain") << (u"mods/"_s + long_tail(u"/"_s)) << (u"mods\\"_s + tail);
        // Without a backslash after the colon the path starts from the current folder of drive C,
        // so it is relative too.
        QTest::newRow("long drive-relative stays plain") << (u"C:"_s + tail) << (u"C:"_s + tail);
        QTest::newRow("umlauts") << (u"C:\\Müller\\"_s + tail) << (u"\\\\?\\C:\\Müller\\"_s + tail);
    }

    void forms()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(tillmesh::extended_length_path(path), expected);
    }

    void the_limit_lies_at_the_classic_maximum()
    {
        // 247 characters take the plain form everywhere, 248 do not (CreateDirectoryW's limit).
        const QString at_limit = u"C:\\"_s + QString(244, u'x');
        QCOMPARE(at_limit.size(), 247);
        QCOMPARE(tillmesh::extended_length_path(at_limit), at_limit);
        // 3 + 244 characters make 247; the one added here makes 248, the first length that gets
        // the prefix.
        const QString over = at_limit + u'y';
        QCOMPARE(tillmesh::extended_length_path(over), u"\\\\?\\"_s + over);
    }
};

TILLMESH_TEST_APPLESS_MAIN(TestWindowsPath)
#include "test_windows_path.moc"
