#include "ui/restart.h"

#include "core/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iostream>

using namespace Qt::StringLiterals;

namespace tillmesh {

void restart_app()
{
    const QString program = QCoreApplication::applicationFilePath();
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst(); // the program itself
    if (!QProcess::startDetached(program, arguments, QDir::currentPath()))
        throw Error(u"Das Programm %1 konnte nicht neu gestartet werden."_s.arg(QDir::toNativeSeparators(program)));
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace tillmesh
