#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>

namespace tillmesh {

// An incremental MD5 digest (OpenSSL's implementation: the mod hash reads whole archives, so the
// digest's speed is the hash's speed).
class Md5Digest {
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    void add(const char* data, std::size_t size);
    // The digest as 32 lower-case hex digits; the object is spent afterwards.
    QByteArray hex_result();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tillmesh
