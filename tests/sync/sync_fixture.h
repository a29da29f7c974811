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
