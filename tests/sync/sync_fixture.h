#pragma once

// Folders, files and recorders shared by the sync tests: a working directory of its own with a
// game folder ("game/mods") and a server folder ("server"), and a view whose overall bar and
// download label can act at a chosen moment of the run (their callbacks run on the run's thread).

#include "core/settings.h"
#include "core/worker.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/recording.h"
#include "support/working_folder.h"
#include "sync/sync_run.h"

#include <QByteArray>
#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

namespace tillmesh::test {

// Bytes of a given size whose content depends on `seed`.
inline QByteArray archive_bytes(const QByteArray& seed, qsizetype size = 1000)
{
    QByteArray data;
    data.reserve(size);
    while (data.size() < size)
        data.append(seed).append(' ').append(QByteArray::number(data.size()));
    data.truncate(size);
    return data;
}

struct SyncFolders {
    QTemporaryDir dir;
    WorkingFolder work{dir.path()};
    QString game;
    QString mods;
    QString server;

    SyncFolders()
    {
        game = dir.filePath(QStringLiteral("game"));
        mods = game + QStringLiteral("/mods");
        server = dir.filePath(QStringLiteral("server"));
        QDir().mkpath(mods);
        QDir().mkpath(server);
    }
    QString mod(const QString& file_name) const { return mods + u'/' + file_name; }
    QString served(const QString& file_name) const { return server + u'/' + file_name; }
};

inline Settings settings_for(const QString& game, const QString& modlist_url)
{
    Json data = Json::object();
    data["ls25_folder"] = game.toStdString();
    data["modlist_url"] = modlist_url.toStdString();
    return Settings(data);
}

// Runs start_sync and waits until the run has ended (however it ended) and its thread has
// finished, before the test looks at (and drops) the recorders.
inline void run_on_worker(Settings& cfg, SyncView view)
{
    auto finished = std::make_shared<std::atomic<int>>(0);
    QVERIFY(start_sync(cfg, view, [finished] { ++*finished; }));
    QTRY_VERIFY_WITH_TIMEOUT(finished->load() == 1, EVENT_TIMEOUT_MS);
    wait_for_workers();
}

// The lines with the times of the summary line replaced by "T" (seconds) and "S" (MB/s), and with
// `mask_mb` its MB by "M" too: they depend on the machine.
inline QStringList masked_times(QStringList lines, bool mask_mb = false)
{
    static const QRegularExpression times(QStringLiteral(R"(\((\d+\.\d) MB in \d+\.\d s, \d+\.\d MB/s\))"));
    for (QString& line : lines) {
        if (line.startsWith(QStringLiteral("Zusammenfassung: ")) || line.startsWith(QStringLiteral("Summary: ")))
            line.replace(times,
                         mask_mb ? QStringLiteral("(M MB in T s, S MB/s)") : QStringLiteral("(\\1 MB in T s, S MB/s)"));
    }
    return lines;
}

// The German summary line as masked_times leaves it.
inline QString summary_line(int downloaded, const QString& mb, int restored, int moved, int current, int failed)
{
    return QStringLiteral("Zusammenfassung: %1 heruntergeladen (%2 MB in T s, S MB/s), %3 aus Backup, %4 ins Backup, "
                          "%5 aktuell, %6 fehlgeschlagen")
        .arg(downloaded)
        .arg(mb)
        .arg(restored)
        .arg(moved)
        .arg(current)
        .arg(failed);
}

struct SyncRecorders {
    RecordingLog log;
    RecordingBar mod_bar;
    RecordingBar total_bar;
    RecordingLabel label;
    AnsweringQuestion question;

    explicit SyncRecorders(bool answer = true) : question(answer) {}
    SyncView view() { return SyncView{log, mod_bar, total_bar, label, question}; }
};

} // namespace tillmesh::test
