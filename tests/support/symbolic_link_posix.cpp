/*
 * Creates the link with the POSIX symlink call, which does not check that the target exists, and
 * returns strerror's text on failure.
 */
#include "support/symbolic_link.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tillmesh::test {

QString make_symbolic_link(const QString& target, const QString& link)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace tillmesh::test
