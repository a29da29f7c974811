#include "ui/single_window.h"

#include "core/file_system.h"
#include "core/lock_file.h"
#include "ui/ui_platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// What a second start sends, and what the holder answers once its window is in front.
constexpr char REQUEST[] = "front\n";
constexpr char ANSWER[] = "ok\n";
// How long a second start tries to reach the holder: it listens right after taking the lock,
// but on a busy machine its start may take a while.
constexpr int REACH_MS = 10000;
constexpr int ANSWER_MS = 10000;

struct Claim {
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLocalServer> server;
    QPointer<QWidget> window;
};

Claim& claim()
{
    static Claim held;
    return held;
}

void bring_to_front(QWidget* window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void answer_requests(QLocalServer& server)
{
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                while (socket->canReadLine()) {
                    // Without a window (a start the settings refused is ending) there is nothing
                    // to bring forward, and no answer.
                    if (socket->readLine() == REQUEST && claim().window) {
                        bring_to_front(claim().window);
                        socket->write(ANSWER);
                        socket->flush();
                    }
                }
            });
        }
    });
}

WorkingFolderClaim ask_holder(const QString& key, const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (lock.getLockInfo(&pid, &host, &program))
        allow_to_come_to_front(pid); // the holder may take the foreground from this start
    QLocalSocket socket;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        socket.connectToServer(key);
        if (socket.waitForConnected(1000))
            break;
        if (waited.elapsed() >= REACH_MS)
            return WorkingFolderClaim::no_answer;
        QThread::msleep(100); // the holder has the lock and is about to listen
    }
    socket.write(REQUEST);
    if (!socket.waitForBytesWritten(ANSWER_MS))
        return WorkingFolderClaim::no_answer;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(ANSWER_MS))
            return WorkingFolderClaim::no_answer;
    }
    return socket.readLine() == ANSWER ? WorkingFolderClaim::handed_over : WorkingFolderClaim::no_answer;
}

} // namespace

QString working_folder_key(const QString& folder)
{
    const QFileInfo info(folder);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    path = path_identity(path);
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return u"tillmesh-"_s + QString::fromLatin1(digest.left(32));
}

WorkingFolderClaim claim_working_folder(const QString& folder)
{
    Claim& held = claim();
    if (held.lock)
        return WorkingFolderClaim::first;
    const QString key = working_folder_key(folder);
    auto lock = std::make_unique<QLockFile>(QDir::temp().filePath(key + u".lock"_s));
    lock->setStaleLockTime(0); // only a holder that has ended leaves a stale file
    if (!try_lock_now(*lock)) {
        if (lock->error() == QLockFile::LockFailedError)
            return ask_holder(key, *lock);
        return WorkingFolderClaim::first; // no claim can be made here: the window opens as before
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(key); // a socket left by a holder that has ended (POSIX)
    if (server->listen(key))
        answer_requests(*server);
    held.lock = std::move(lock);
    held.server = std::move(server);
    return WorkingFolderClaim::first;
}

QString second_start_line(WorkingFolderClaim claim)
{
    return claim == WorkingFolderClaim::handed_over
        ? u"Tillmesh läuft schon in diesem Ordner: Fenster nach vorn geholt"_s
        : u"Tillmesh läuft schon in diesem Ordner, das Fenster antwortet aber nicht"_s;
}

void bring_to_front_on_request(QWidget* window)
{
    claim().window = window;
}

void release_working_folder()
{
    Claim& held = claim();
    if (held.server)
        held.server->close();
    held.server.reset();
    held.lock.reset(); // unlocks and removes the file
}

} // namespace tillmesh
