#include "core/atomic_file.h"

#include "core/durable_steps.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/stop_event.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// A commit that fails right after a complete write is most often a virus scanner or a sync client
// holding the target for a moment (Windows); a few tries within about a second ride it out.
constexpr int replace_attempts = 5;
constexpr int replace_pause_ms = 200;

QString write_failure(const QString& path, const QString& reason)
{
    return u"Datei %1 konnte nicht geschrieben werden: %2"_s.arg(path, reason);
}

// Qt's text for a failed file operation, or the system's own (read right after the failure) when
// Qt has none to give: a full disk must never read "Unknown error".
QString failure_reason(const QFileDevice& file, const QString& system_text)
{
    const QString qt_text = file.errorString();
    if (qt_text.isEmpty() || qt_text == u"Unknown error"_s)
        return system_text;
    return qt_text;
}

// The part QSaveFile puts after "<file name>." in its temporary file's name.
bool is_temporary_suffix(QStringView suffix)
{
    constexpr qsizetype temporary_suffix_length = 6;
    if (suffix.size() != temporary_suffix_length)
        return false;
    for (const QChar c : suffix) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

} // namespace

QStringList remove_interrupted_writes(const QString& path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + u'.';
    QStringList removed;
    const QStringList candidates =
        folder.entryList({prefix + u"*"_s}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : candidates) {
        if (!name.startsWith(prefix) || !is_temporary_suffix(QStringView(name).mid(prefix.size())))
            continue;
        if (QFile::remove(folder.filePath(name)))
            removed.append(name);
    }
    return removed;
}

void write_file_atomically(const QString& path, const QByteArray& data)
{
    QString last_reason;
    for (int attempt = 0; attempt < replace_attempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(replace_pause_ms);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            const QString system_text = last_system_error_text();
            throw Error(write_failure(path, failure_reason(file, system_text)));
        }
        // Every write is checked for its full length and the flush before the commit: without
        // this a full disk can end in a committed, truncated file.
        if (file.write(data) != data.size() || !file.flush()) {
            const QString reason = failure_reason(file, last_system_error_text());
            file.cancelWriting(); // the destructor then removes the temporary file
            throw Error(write_failure(path, reason));
        }
        if (file.commit())
            return;
        last_reason = failure_reason(file, last_system_error_text());
    }
    throw Error(write_failure(path, last_reason));
}

void replace_file(const QString& from, const QString& to, const std::atomic<bool>* stop)
{
    report_durable_step({DurableStep::Replacing, from, to});
    const ReplaceResult result = move_file_replacing(from, to, stop);
    if (result.done)
        return;
    if (result.stopped)
        throw StopRequested{};
    const QString text = u"Datei %1 konnte nicht durch %2 ersetzt werden: %3"_s.arg(
        QDir::toNativeSeparators(to), QDir::toNativeSeparators(from), result.reason);
    if (result.held)
        throw FileInUseError(text);
    throw Error(text);
}

} // namespace tillmesh
