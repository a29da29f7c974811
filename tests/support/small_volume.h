#pragma once

// A small volume of its own for tests that must meet a full disk: a tmpfs of the given size
// mounted on a fresh temporary folder, unmounted again at the end. Mounting needs Linux, root
// (or the right to mount) and the mount command; where that is missing (an ordinary user, a
// container without the right, Windows, Wine) `mounted` is false and `skip_reason` says why.

#include <QString>
#include <QTemporaryDir>

namespace tillmesh::test {

class SmallVolume {
public:
    explicit SmallVolume(const QString& size); // as mount's size option: "24m"
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return mounted_; }
    QString skip_reason() const { return skip_reason_; }
    QString path() const { return path_; }

private:
    QTemporaryDir tmp_;
    QString path_;
    QString skip_reason_;
    bool mounted_ = false;
};

} // namespace tillmesh::test

#define REQUIRE_SMALL_VOLUME(volume)                                                                                   \
    do {                                                                                                               \
        if (!(volume).mounted())                                                                                       \
            QSKIP(qPrintable((volume).skip_reason()));                                                                 \
    } while (false)
