#include "ui/restart.h"

#include "core/error.h"
#include "ui/single_window.h"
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
    // The new instance claims the working folder itself: this one, about to end, lets go first.
    release_working_folder();
    if (!QProcess::startDetached(program, arguments, QDir::currentPath())) {
        claim_working_folder(QDir::currentPath()); // this window goes on
        throw Error(u"Das Programm %1 konnte nicht neu gestartet werden."_s.arg(QDir::toNativeSeparators(program)));
    }
    end_process_now(0);
}

} // namespace tillmesh
