#include "test_certificates.h"

#include "loopback_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <mutex>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tillmesh::loopback {

namespace {

// Our own openssl configuration, so that neither the system's openssl.cnf nor its absence matters.
constexpr const char* openssl_config = R"(
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
authorityKeyIdentifier = keyid
[wrong_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong-host.invalid
authorityKeyIdentifier = keyid
[self_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment,keyCertSign
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
)";

struct Material {
    QSslCertificate ca;
    ServerIdentity trusted, self_signed, wrong_host;
};

// openssl runs in the system's temporary folder and is given whole paths: a folder that is a
// child's working directory cannot be removed on Windows, and under Wine an ended child still
// held it for a moment, so the material's folder was left behind.
void openssl(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(QDir::tempPath());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A start can fail while the program is there: under Wine one start in a fresh Wine session
    // failed with "Internal error" (the new process ended before it had started). Tried three
    // times, each failure said on standard error; a missing program fails all three.
    for (int attempt = 1;; ++attempt) {
        process.start(u"openssl"_s, arguments);
        // Without a time limit: on a busy machine a program started under Wine can take a
        // minute, and a caller that must not wait for ever has its own limit (a test function's).
        if (process.waitForStarted(-1))
            break;
        const std::string error = process.errorString().toStdString();
        if (process.error() != QProcess::FailedToStart || attempt == 3)
            throw std::runtime_error("test certificates: cannot start openssl: " + error);
        std::fprintf(stderr, "test certificates: openssl did not start (%s), starting it again\n", error.c_str());
    }
    process.waitForFinished(-1);
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        throw std::runtime_error("test certificates: openssl " + arguments.join(u' ').toStdString()
                                 + " failed: " + process.readAll().toStdString());
}

QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("test certificates: cannot read " + path.toStdString());
    return file.readAll();
}

// Options for a new P-256 key. "-nodes" leaves the key file unencrypted, so no passphrase is asked
// for and QSslKey can load it as it is. Keys are read back as QSsl::Ec, so another algorithm here
// needs a change there too.
const QStringList new_key = {u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};

ServerIdentity signed_by_ca(const QString& dir, const QString& name, const QString& cn, const QString& extensions,
                            const QSslCertificate& ca)
{
    const QString cnf = dir + u"/openssl.cnf"_s, stem = dir + u'/' + name;
    openssl(QStringList{u"req"_s, u"-new"_s, u"-config"_s, cnf} + new_key
            + QStringList{u"-keyout"_s, stem + u".key"_s, u"-out"_s, stem + u".csr"_s, u"-subj"_s, u"/CN="_s + cn});
    openssl({u"x509"_s, u"-req"_s, u"-in"_s, stem + u".csr"_s, u"-CA"_s, dir + u"/ca.pem"_s, u"-CAkey"_s,
             dir + u"/ca.key"_s, u"-set_serial"_s, u"0x"_s + QString::number(qHash(name), 16), u"-days"_s, u"7"_s,
             u"-extfile"_s, cnf, u"-extensions"_s, extensions, u"-out"_s, stem + u".pem"_s});
    ServerIdentity id;
    id.chain = {QSslCertificate(read(stem + u".pem"_s)), ca};
    id.key = QSslKey(read(stem + u".key"_s), QSsl::Ec);
    return id;
}

Material make_material()
{
    QTemporaryDir temp;
    if (!temp.isValid())
        throw std::runtime_error("test certificates: no temporary folder");
    const QString dir = temp.path();
    {
        QFile cnf(dir + u"/openssl.cnf"_s);
        if (!cnf.open(QIODevice::WriteOnly) || cnf.write(openssl_config) < 0)
            throw std::runtime_error("test certificates: cannot write openssl.cnf");
    }
    const QString cnf = dir + u"/openssl.cnf"_s;
    Material m;
    openssl(QStringList{u"req"_s, u"-x509"_s, u"-config"_s, cnf, u"-extensions"_s, u"ca_ext"_s} + new_key
            + QStringList{u"-keyout"_s, dir + u"/ca.key"_s, u"-out"_s, dir + u"/ca.pem"_s, u"-days"_s, u"7"_s,
                          u"-subj"_s, u"/CN=Tillmesh Loopback Test CA"_s});
    m.ca = QSslCertificate(read(dir + u"/ca.pem"_s));
    m.trusted = signed_by_ca(dir, u"server"_s, u"localhost"_s, u"server_ext"_s, m.ca);
    m.wrong_host = signed_by_ca(dir, u"wrong"_s, u"wrong-host.invalid"_s, u"wrong_ext"_s, m.ca);

    openssl(QStringList{u"req"_s, u"-x509"_s, u"-config"_s, cnf, u"-extensions"_s, u"self_ext"_s} + new_key
            + QStringList{u"-keyout"_s, dir + u"/self.key"_s, u"-out"_s, dir + u"/self.pem"_s, u"-days"_s, u"7"_s,
                          u"-subj"_s, u"/CN=localhost"_s});
    m.self_signed.chain = {QSslCertificate(read(dir + u"/self.pem"_s))};
    m.self_signed.key = QSslKey(read(dir + u"/self.key"_s), QSsl::Ec);

    for (const ServerIdentity* id : {&m.trusted, &m.wrong_host, &m.self_signed})
        if (id->chain.first().isNull() || id->key.isNull())
            throw std::runtime_error("test certificates: openssl output not readable");
    return m;
}

const Material& material()
{
    static std::once_flag once;
    static Material m;
    // Calls from several threads wait for one run. If make_material() throws, the flag stays unset
    // and the next call tries again.
    std::call_once(once, [] { m = make_material(); });
    return m;
}

} // namespace

ServerIdentity server_identity(CertificateKind kind)
{
    switch (kind) {
    case CertificateKind::Trusted:
        return material().trusted;
    case CertificateKind::SelfSigned:
        return material().self_signed;
    case CertificateKind::WrongHost:
        return material().wrong_host;
    }
    return {};
}

QSslCertificate test_ca_certificate()
{
    return material().ca;
}

void trust_test_ca()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QSslCertificate ca = test_ca_certificate();
    // Keeps repeated calls from adding the CA twice. The configuration is a copy, so the change
    // takes effect only when it is set as the default again.
    if (!config.caCertificates().contains(ca)) {
        config.addCaCertificate(ca);
        QSslConfiguration::setDefaultConfiguration(config);
    }
}

} // namespace tillmesh::loopback
