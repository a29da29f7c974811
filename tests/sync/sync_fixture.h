#pragma once

// Folders, files and recorders shared by the sync tests: a working directory of its own with a
// game folder ("game/mods") and a server folder ("server"), and a view whose overall bar and
// download label can act at a chosen moment of the run (they are called on the run's thread).

#include "core/settings.h"
#include "support/recording.h"
#include "sync/sync_run.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <mutex>
#include <vector>

namespace tillmesh::test {

inline void write_file(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

inline QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// The names in a folder, sorted, folders marked with a trailing "/".
inline QStringList folder_listing(const QString& path)
{
    QStringList names;
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        names.append(entry.fileName() + (entry.isDir() ? QStringLiteral("/") : QString()));
    names.sort();
    return names;
}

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
    QString game;
    QString mods;
    QString server;

    SyncFolders()
    {
        QDir::setCurrent(dir.path());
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

// A bar that records its values and calls `on_set` after recording each one.
class CallbackBar final : public ProgressBar {
public:
    std::function<void(double)> on_set;
    void set(double value) override
    {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(value);
        }
        if (on_set)
            on_set(value);
    }
    std::vector<double> values() const
    {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> values_;
};

// A label that records its texts and calls `on_text` after recording each one.
class CallbackLabel final : public TextLabel {
public:
    std::function<void(const QString&)> on_text;
    void set_text(const QString& text) override
    {
        {
            std::lock_guard lock(mutex_);
            texts_.append(text);
        }
        if (on_text)
            on_text(text);
    }
    QStringList texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    QStringList texts_;
};

struct SyncRecorders {
    RecordingLog log;
    RecordingBar mod_bar;
    CallbackBar total_bar;
    CallbackLabel label;
    AnsweringQuestion question;

    explicit SyncRecorders(bool answer = true) : question(answer) {}
    SyncView view() { return SyncView{log, mod_bar, total_bar, label, question}; }
};

} // namespace tillmesh::test
