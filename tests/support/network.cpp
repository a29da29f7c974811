#include "support/network.h"

#include <QHostAddress>
#include <QTcpServer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tillmesh::test {

QString refused_directory_url()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        throw std::runtime_error("no free loopback port");
    const quint16 port = probe.serverPort();
    probe.close();
    return u"https://127.0.0.1:%1/api/tillmesh.php"_s.arg(port);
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
