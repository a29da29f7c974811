#include "server/part_file.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/part_name.h"
#include "server/sole_writer.h"
#include "server/write_back.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// The write-back of what was appended is started every this many bytes, so that the flush before
// the archive is replaced finds little left to write.
constexpr qint64 WRITE_BACK_STEP = 8 * 1024 * 1024;

} // namespace

QString part_path(const QString& archive_path)
{
    return part_path_for(archive_path);
}

PartFile::PartFile(const QString& archive_path) : path_(part_path(archive_path)), file_(path_) {}

qint64 PartFile::size_on_disk() const
{
    const QFileInfo info(path_);
    return info.isFile() ? info.size() : 0;
}

void PartFile::fail_write(const QString& reason) const
{
    throw Error(u"Datei %1 konnte nicht geschrieben werden: %2"_s.arg(QDir::toNativeSeparators(path_), reason));
}

void PartFile::open()
{
    if (file_.isOpen())
        return;
    // Unbuffered: every piece goes straight to the system, so a failure is seen at its write and
    // the system's own reason is still at hand. No second writer shares the file.
    file_.setFileName(path_);
    const SoleWriterOpen opened = open_as_sole_writer(file_);
    if (opened.held_elsewhere)
        throw Error(
            u"Datei %1 wird gerade von einem anderen Programm geschrieben"_s.arg(QDir::toNativeSeparators(path_)));
    if (!opened.opened)
        throw Error(u"Datei %1 konnte nicht geöffnet werden: %2"_s.arg(QDir::toNativeSeparators(path_), opened.reason));
}

void PartFile::read_back(qint64 piece_size, const std::function<void(QByteArray)>& each)
{
    QFile reader(path_);
    const auto fail = [&] {
        throw Error(u"Datei %1 konnte nicht gelesen werden: %2"_s.arg(QDir::toNativeSeparators(reader.fileName()),
                                                                      reader.errorString()));
    };
    if (!reader.open(QIODevice::ReadOnly))
        fail();
    for (;;) {
        QByteArray piece = reader.read(piece_size);
        if (piece.isEmpty()) {
            if (reader.error() != QFileDevice::NoError)
                fail();
            return;
        }
        each(std::move(piece));
    }
}

void PartFile::truncate()
{
    if (file_.isOpen() ? !file_.resize(0) : (QFileInfo::exists(path_) && !QFile::resize(path_, 0)))
        fail_write(last_system_error_text());
}

void PartFile::append(const QByteArray& piece)
{
    qint64 written = 0;
    // One write may take only part of the piece, so the loop goes on from `written`.
    while (written < piece.size()) {
        const qint64 n = file_.write(piece.constData() + written, piece.size() - written);
        if (n <= 0) {
            const QString reason = last_system_error_text();
            fail_write(n < 0 ? reason : u"nichts geschrieben"_s);
        }
        written += n;
    }
    const qint64 size = file_.size();
    // Counting starts where this piece began, also after a truncation left the mark beyond the
    // end. Resuming at 20 MiB sets it to 20 MiB.
    if (written_back_ < 0 || written_back_ > size)
        written_back_ = size - piece.size();
    if (size - written_back_ >= WRITE_BACK_STEP) {
        start_write_back(file_, written_back_, size - written_back_);
        // The step before this one has had a step's time to reach the disk.
        if (written_back_ > 0)
            finish_write_back(file_, std::max<qint64>(0, written_back_ - WRITE_BACK_STEP),
                              std::min(written_back_, WRITE_BACK_STEP));
        written_back_ = size;
    }
}

void PartFile::keep()
{
    file_.close();
    if (size_on_disk() == 0)
        QFile::remove(path_);
}

void PartFile::remove()
{
    file_.close();
    QFile::remove(path_);
}

void PartFile::commit(const QString& archive_path, const std::atomic<bool>* stop)
{
    const QString unsynced = sync_to_disk(file_, path_);
    if (!unsynced.isEmpty())
        fail_write(unsynced);
    file_.close();
    if (file_.error() != QFileDevice::NoError)
        fail_write(file_.errorString());
    replace_file(path_, archive_path, stop);
}

} // namespace tillmesh
