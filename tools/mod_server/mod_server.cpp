#include "mod_server.h"

#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mutex>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tillmesh::mod_server {

namespace {

constexpr qint64 MAX_REQUEST_HEAD = 64 * 1024; // a longer request head is refused
constexpr qint64 SLICE = 256 * 1024;           // file bytes handed to the socket at a time
constexpr qint64 MAX_PENDING = 1024 * 1024;    // bytes the socket may hold before we wait

QByteArray reason_of(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Internal Server Error";
    }
}

QByteArray response_head(int status, const QByteArray& content_type, qint64 length)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason_of(status)
        + "\r\nContent-Type: " + content_type + "\r\nContent-Length: " + QByteArray::number(length)
        + "\r\nConnection: close\r\n\r\n";
}

} // namespace

QString archive_file_for(const QString& folder, const QString& path)
{
    const QString prefix = u"/mods/"_s;
    if (!path.startsWith(prefix) || !path.endsWith(u".zip"_s))
        return {};
    const QString file_name = path.mid(prefix.size());
    const QString name = file_name.chopped(4);
    if (name == u"."_s || name == u".."_s || file_name.contains(u'/')
        || file_name.contains(u'\\') || file_name.contains(u':') || file_name.contains(QChar(0)))
        return {};
    const QFileInfo folder_info(folder);
    const QFileInfo file(QDir(folder).filePath(file_name));
    if (!file.isFile())
        return {};
    // A link may stand in the folder, but what it leads to must lie directly inside it too.
    const QString real_folder = folder_info.canonicalFilePath();
    const QString real_file = file.canonicalFilePath();
    if (real_folder.isEmpty() || QFileInfo(real_file).absolutePath() != real_folder)
        return {};
    return real_file;
}

struct ModServer::State {
    QString folder;
    quint16 port = 0;
    QThread thread;
    QObject* context = nullptr; // lives in `thread`; parent of the listener and the connections

    mutable std::mutex mutex;
    QList<ListedMod> extra;
    QStringList seen;

    void answer(QTcpSocket* socket, const QByteArray& head);
    void serve_file(QTcpSocket* socket, const QString& file_path, bool with_body);
    void accept(QTcpSocket* socket);
};

void ModServer::State::accept(QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
        if (*answered) {
            socket->readAll(); // one request per connection; anything after it is ignored
            return;
        }
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer->size() > MAX_REQUEST_HEAD) {
                *answered = true;
                const QByteArray body = "request head too long\n";
                socket->write(response_head(400, "text/plain; charset=utf-8", body.size()) + body);
                socket->disconnectFromHost();
            }
            return;
        }
        *answered = true;
        answer(socket, buffer->left(end));
    });
}

void ModServer::State::answer(QTcpSocket* socket, const QByteArray& head)
{
    const auto send_text = [socket](int status, const QByteArray& body) {
        socket->write(response_head(status, "text/plain; charset=utf-8", body.size()) + body);
        socket->disconnectFromHost();
    };

    const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
    if (request_line.size() != 3 || !request_line[2].startsWith("HTTP/1.")) {
        send_text(400, "bad request\n");
        return;
    }
    const QByteArray& method = request_line[0];
    QByteArray target = request_line[1];
    for (const char stop : {'?', '#'}) {
        const qsizetype at = target.indexOf(stop);
        if (at >= 0)
            target.truncate(at);
    }
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(target));
    {
        std::lock_guard lock(mutex);
        seen.append(path);
    }
    const bool with_body = method == "GET";
    if (!with_body && method != "HEAD") {
        send_text(405, "only GET\n");
        return;
    }

    if (path == QLatin1StringView(MOD_LIST_PATH)) {
        QByteArray document;
        try {
            QList<ListedMod> mods = mods_of_folder(folder);
            std::lock_guard lock(mutex);
            mods.append(extra);
            document = mod_list_document(mods);
        } catch (const std::exception& e) {
            send_text(500, QByteArray("mod list failed: ") + e.what() + '\n');
            return;
        }
        socket->write(response_head(200, "application/xml", document.size()));
        if (with_body)
            socket->write(document);
        socket->disconnectFromHost();
        return;
    }

    const QString file_path = archive_file_for(folder, path);
    if (file_path.isEmpty()) {
        send_text(404, "not found\n");
        return;
    }
    serve_file(socket, file_path, with_body);
}

void ModServer::State::serve_file(QTcpSocket* socket, const QString& file_path, bool with_body)
{
    auto file = std::make_shared<QFile>(file_path);
    if (!file->open(QIODevice::ReadOnly)) {
        const QByteArray body = "cannot read archive\n";
        socket->write(response_head(500, "text/plain; charset=utf-8", body.size()) + body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(response_head(200, "application/zip", file->size()));
    if (!with_body) {
        socket->disconnectFromHost();
        return;
    }
    // Hand the file over in slices as the socket drains, so a large archive is never held whole.
    const auto pump = [socket, file] {
        while (socket->bytesToWrite() < MAX_PENDING && !file->atEnd()) {
            const QByteArray slice = file->read(SLICE);
            if (slice.isEmpty())
                break;
            socket->write(slice);
        }
        if (file->atEnd() || file->error() != QFileDevice::NoError) {
            QObject::disconnect(socket, &QTcpSocket::bytesWritten, socket, nullptr);
            socket->disconnectFromHost();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

ModServer::ModServer(const QString& folder, quint16 port) : state_(std::make_unique<State>())
{
    state_->folder = folder;
    state_->thread.setObjectName(u"mod-server"_s);
    state_->thread.start();
    state_->context = new QObject;
    state_->context->moveToThread(&state_->thread);

    QString failure;
    State* state = state_.get();
    QMetaObject::invokeMethod(
        state_->context,
        [state, port, &failure] {
            auto* listener = new QTcpServer(state->context);
            QObject::connect(listener, &QTcpServer::pendingConnectionAvailable, listener,
                             [state, listener] {
                                 while (QTcpSocket* socket = listener->nextPendingConnection()) {
                                     socket->setParent(state->context);
                                     state->accept(socket);
                                 }
                             });
            if (!listener->listen(QHostAddress::LocalHost, port))
                failure = listener->errorString();
            state->port = listener->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty()) {
        close();
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": "
                                 + failure.toStdString());
    }
}

ModServer::~ModServer()
{
    close();
}

void ModServer::close()
{
    if (state_->context) {
        QObject* context = state_->context;
        QMetaObject::invokeMethod(
            context, [context] { delete context; }, Qt::BlockingQueuedConnection);
        state_->context = nullptr;
    }
    state_->thread.quit();
    state_->thread.wait();
}

quint16 ModServer::port() const
{
    return state_->port;
}

QString ModServer::base_url() const
{
    return u"http://127.0.0.1:"_s + QString::number(state_->port);
}

QString ModServer::modlist_url() const
{
    return base_url() + QLatin1StringView(MOD_LIST_PATH);
}

void ModServer::list_extra(const QString& name, const QString& hash)
{
    std::lock_guard lock(state_->mutex);
    state_->extra.append({name, hash});
}

QStringList ModServer::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->seen;
}

} // namespace tillmesh::mod_server
