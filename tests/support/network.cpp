#include "support/network.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace tillmesh::test {

quint16 refused_port()
{
    // Bound without sharing and never listening: a connection attempt is answered with a reset,
    // and the system gives the port to nobody else while the socket holds it. The sockets are
    // never destroyed (not even at exit, after the application object has gone).
    static std::mutex mutex;
    static auto* holders = new std::vector<QTcpSocket*>;
    auto holder = std::make_unique<QTcpSocket>();
    if (!holder->bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress))
        throw std::runtime_error("no free loopback port: " + holder->errorString().toStdString());
    const quint16 port = holder->localPort();
    std::lock_guard lock(mutex);
    holders->push_back(holder.release());
    return port;
}

QString refused_directory_url()
{
    return u"https://127.0.0.1:%1/api/tillmesh.php"_s.arg(refused_port());
}

ShortTimeLimits::ShortTimeLimits(std::chrono::milliseconds limit) : previous_(time_limits())
{
    set_time_limits(TimeLimits{limit, limit, limit});
}

ShortTimeLimits::~ShortTimeLimits()
{
    set_time_limits(previous_);
}

} // namespace tillmesh::test
