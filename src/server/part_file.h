#pragma once

// The temporary file "<archive>.part" beside an archive that a download writes into. It survives
// a stop or a failed attempt so that the next attempt, or the next run, can resume after its last
// whole piece; it replaces the archive only when complete and on stable storage.

#include <QFile>
#include <QString>

#include <atomic>
#include <functional>

namespace tillmesh {

// "<archive>.part", or a shorter name of its own where that is too long (part_path_for); no
// listing counts it as an archive.
QString part_path(const QString& archive_path);

class PartFile {
public:
    explicit PartFile(const QString& archive_path);
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    QString path() const { return path_; }

    // Opens the file for appending, keeping what an earlier attempt left; no second writer can
    // share it while it is open (server/sole_writer.h). Throws Error with the system's reason when
    // it cannot be opened (a name the file system refuses), or naming the other writer's hold.
    void open();
    bool is_open() const { return file_.isOpen(); }
    // Bytes in the file.
    qint64 size() const { return file_.isOpen() ? file_.size() : size_on_disk(); }
    // Hands the content to `each` in pieces of `piece_size` (read once, when a download resumes a
    // file left by an earlier run). Throws Error when it cannot be read.
    void read_back(qint64 piece_size, const std::function<void(QByteArray)>& each);
    // Empties the file.
    void truncate();
    // Appends `piece`; throws Error with the system's reason (a full disk, ...) when not all of it
    // was written.
    void append(const QByteArray& piece);
    void close() { file_.close(); }
    // Closes the file and keeps it for a resume when it holds bytes; an empty one goes.
    void keep();
    // Closes and deletes the file (nothing is left for a resume).
    void remove();
    // Hands the bytes to stable storage, closes the file and puts it in place of `archive_path`
    // (replace_file: FileInUseError while another program holds the archive, StopRequested when
    // `stop` is raised while it waits for that program).
    void commit(const QString& archive_path, const std::atomic<bool>* stop = nullptr);

private:
    qint64 size_on_disk() const;
    [[noreturn]] void fail_write(const QString& reason) const;

    // The part's path: a QFile opened on a descriptor (the sole-writer open on Windows) forgets
    // its file name, so the name is kept here.
    QString path_;
    QFile file_;
    qint64 written_back_ = -1; // bytes whose write-back was started; -1: none yet (file just opened)
};

} // namespace tillmesh
