#include "inventory/storage_kind.h"
#include "support/test_main.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace tillmesh;

namespace {

// Why `tool` gave no answer: its own words, else its exit code, else why it did not run.
QString failure_of(QProcess& tool)
{
    const QString said = QString::fromLocal8Bit(tool.readAllStandardError()).trimmed();
    if (!said.isEmpty())
        return said;
    if (tool.error() == QProcess::UnknownError && tool.exitStatus() == QProcess::NormalExit)
        return u"exit code %1, nothing said"_s.arg(tool.exitCode());
    return tool.errorString();
}

// What util-linux says about the disk holding `path`: findmnt names the mounted source, lsblk
// its rotational flag (a partition's is its disk's). False for sources that are no block device.
// Nothing, with the reason in `why`, when the tools cannot answer for this path: findmnt reads the
// mount table, which holds no entry for it in a chroot, and lsblk reads /sys.
std::optional<bool> rotational_by_util_linux(const QString& path, QString& why)
{
    QProcess findmnt;
    findmnt.start(u"findmnt"_s, {u"-no"_s, u"SOURCE"_s, u"-T"_s, path});
    if (!findmnt.waitForFinished(60000) || findmnt.exitStatus() != QProcess::NormalExit || findmnt.exitCode() != 0) {
        why = u"findmnt cannot answer for %1 (no mount entry matches it, as in a chroot): %2"_s.arg(
            path, failure_of(findmnt));
        return std::nullopt;
    }
    const QString source = QString::fromLocal8Bit(findmnt.readAllStandardOutput()).trimmed();
    if (!source.startsWith(u"/dev/"_s))
        return false;
    QProcess lsblk;
    lsblk.start(u"lsblk"_s, {u"-ndo"_s, u"ROTA"_s, source});
    if (!lsblk.waitForFinished(60000) || lsblk.exitStatus() != QProcess::NormalExit || lsblk.exitCode() != 0) {
        why = u"lsblk cannot answer for %1 (it needs /sys): %2"_s.arg(source, failure_of(lsblk));
        return std::nullopt;
    }
    return lsblk.readAllStandardOutput().trimmed() == "1";
}

} // namespace

class TestStorageKind : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agrees_with_util_linux_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("temporary folder") << u"tmp"_s;
        QTest::newRow("working directory") << u"cwd"_s;
        QTest::newRow("shared memory") << u"/dev/shm"_s;
    }
    void agrees_with_util_linux()
    {
#ifndef Q_OS_LINUX
        QSKIP("the reference tools are Linux's");
#endif
        if (QStandardPaths::findExecutable(u"findmnt"_s).isEmpty()
            || QStandardPaths::findExecutable(u"lsblk"_s).isEmpty())
            QSKIP("findmnt and lsblk are needed");
        QFETCH(QString, where);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString path = where == u"tmp"_s ? tmp.path() : where == u"cwd"_s ? QDir::currentPath() : where;
        if (!QDir(path).exists())
            QSKIP("no such folder here");
        QString why;
        const std::optional<bool> reference = rotational_by_util_linux(path, why);
        if (!reference)
            QSKIP(qPrintable(why));
        QCOMPARE(is_rotational_storage(path), *reference);
    }

    void missing_path_is_not_rotational()
    {
        QTemporaryDir tmp;
        // A path that does not exist must give false and not throw.
        QVERIFY(!is_rotational_storage(tmp.filePath(u"gibt/es/nicht"_s)));
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestStorageKind)
#include "test_storage_kind.moc"
