#include "ui/restart.h"

#include "core/error.h"
#include "ui/ui_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tillmesh {

void restart_app()
{
    const QString program = QCoreApplication::applicationFilePath();
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst(); // the program itself
    // Flushed first: a child forked while text is still buffered holds a copy of that buffer, and
    // the new instance's own output must come after this one's.
    flush_standard_streams();
    if (!QProcess::startDetached(program, arguments, QDir::currentPath()))
        throw Error(u"Das Programm %1 konnte nicht neu gestartet werden."_s.arg(QDir::toNativeSeparators(program)));
    end_process_now(0);
}

} // namespace tillmesh
