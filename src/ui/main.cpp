#include "core/diagnostics.h"
#include "ui/single_window.h"
#include "ui/start.h"
#include "ui/ui_platform.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // One window per working folder: a second start brings the running one to the front.
    const tillmesh::WorkingFolderClaim claim = tillmesh::claim_working_folder(QDir::currentPath());
    if (claim != tillmesh::WorkingFolderClaim::first) {
        tillmesh::print_stdout_line(tillmesh::second_start_line(claim));
        tillmesh::end_process_now(claim == tillmesh::WorkingFolderClaim::handed_over ? 0 : 1);
    }
    const int code = tillmesh::start();

    // Worker threads (a sync run, the start-up check, a re-hash) may still be running: end the
    // process here, without static destructors or library teardown running under them. Every file
    // write of the program is atomic, so nothing is left half written.
    tillmesh::end_process_now(code);
}
