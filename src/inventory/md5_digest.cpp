/*
 * Wraps an OpenSSL digest context: the constructor starts it, add feeds it data and hex_result
 * finishes it, each throwing Error when OpenSSL reports failure.
 */
#include "inventory/md5_digest.h"

#include "core/error.h"

#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace tillmesh {

struct Md5Digest::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Md5Digest::Md5Digest() : state_(std::make_unique<State>())
{
    state_->context = EVP_MD_CTX_new();
    // When this throws, state_ is already constructed, so its State still frees the context.
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_md5(), nullptr) != 1)
        throw Error(u"MD5 konnte nicht gestartet werden (OpenSSL)"_s);
}

// Defined here because unique_ptr needs the complete State to delete it.
Md5Digest::~Md5Digest() = default;

void Md5Digest::add(const char* data, std::size_t size)
{
    if (size != 0 && EVP_DigestUpdate(state_->context, data, size) != 1)
        throw Error(u"MD5 konnte nicht berechnet werden (OpenSSL)"_s);
}

QByteArray Md5Digest::hex_result()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1)
        throw Error(u"MD5 konnte nicht berechnet werden (OpenSSL)"_s);
    // MD5 yields 16 bytes, hence 32 digits.
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex();
}

} // namespace tillmesh
