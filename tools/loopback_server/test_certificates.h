#pragma once

// Certificates for the loopback server, made once per process with the openssl command-line tool.

#include <QList>
#include <QSslCertificate>
#include <QSslKey>

namespace tillmesh::loopback {

enum class CertificateKind {
    Trusted,    // signed by the test CA, for "localhost" and 127.0.0.1
    SelfSigned, // for "localhost" and 127.0.0.1, signed by itself (no trust store holds it)
    WrongHost,  // signed by the test CA, for "wrong-host.invalid" only
};

struct ServerIdentity {
    QList<QSslCertificate> chain; // the server's certificate first
    QSslKey key;
};

// Throws std::runtime_error when openssl is missing or fails.
ServerIdentity server_identity(CertificateKind kind);

} // namespace tillmesh::loopback
