/*
 * Keeps the window tests away from real dialogs, servers and settings: a hook answers message
 * boxes, a closed loopback port takes the server's place, and the settings file is written into
 * the current directory.
 */
#include "window_fixture.h"

#include "core/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tillmesh::test {

RecordingBoxes::RecordingBoxes(bool answer) : answer_(answer)
{
    install_box_hook([this](BoxKind kind, const QString& title, const QString& text) {
        const bool ui = QThread::currentThread() == QCoreApplication::instance()->thread();
        // The hook may run on a worker thread while the test reads the list through shown().
        std::lock_guard lock(mutex_);
        shown_.push_back({kind, title, text, ui});
        return answer_;
    });
}

RecordingBoxes::~RecordingBoxes()
{
    // An empty hook ends the recording, since the installed one points to this object.
    install_box_hook({});
}

std::vector<ShownBox> RecordingBoxes::shown() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

QString refused_directory_url()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        throw std::runtime_error("no free loopback port");
    // Read before close(), after which serverPort() returns 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return u"https://127.0.0.1:%1/api/tillmesh.php"_s.arg(port);
}

void write_settings_bytes(const QByteArray& bytes)
{
    QFile file(QString::fromUtf8(CONFIG_FILE));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the settings file");
}

void write_settings(const Json& cfg)
{
    write_settings_bytes(QByteArray::fromStdString(cfg.dump(4)));
}

} // namespace tillmesh::test
