#pragma once

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace tillmesh {

// Bytes read per step while hashing. Any block size gives the same digest; one MiB keeps the
// number of reads small (measured in bench/inventory) while the file is never held whole.
inline constexpr qsizetype HASH_BLOCK_SIZE = 1024 * 1024;

// The mod hash of the file at `path`: MD5 over the file's bytes followed by the UTF-8 bytes of
// its base name (the file name after the last "/" or "\", less its last extension; leading dots
// start no extension), as 32 lower-case hex digits. Reads in blocks of HASH_BLOCK_SIZE bytes.
// Throws Error naming the file when it cannot be read (a folder cannot be read).
QString giants_md5(const QString& path);

// The same with another block size (benchmarks compare block sizes).
QString giants_md5(const QString& path, qsizetype block_size);

// The same, giving up between two blocks once `stop` (or `also_stop`, when given) is raised (then
// nullopt).
std::optional<QString> giants_md5(const QString& path, const std::atomic<bool>& stop,
                                  const std::atomic<bool>* also_stop = nullptr);

// The same, telling `on_block` the bytes of every block read (a pool times its first stream).
std::optional<QString> giants_md5(const QString& path, const std::atomic<bool>& stop,
                                  const std::atomic<bool>* also_stop,
                                  const std::function<void(qint64 bytes)>& on_block);

// The base name that giants_md5 appends: "a.zip" -> "a", "a.b.zip" -> "a.b", ".zip" -> ".zip",
// "x/y\\a.zip" -> "a".
QString hash_base_name(const QString& path);

// The mod hash computed piece by piece, for bytes that pass by anyway (a download): feed the
// archive's bytes in order, then finish with its base name; the result equals giants_md5 of the
// same bytes under that name.
class ModHasher {
public:
    void add(QByteArrayView bytes) { digest_.addData(bytes); }
    void reset() { digest_.reset(); }
    // 32 lower-case hex digits; the hasher starts over afterwards.
    QString finish(const QString& base_name);

private:
    QCryptographicHash digest_{QCryptographicHash::Md5};
};

} // namespace tillmesh
