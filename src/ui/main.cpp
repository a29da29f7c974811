#include "ui/start.h"
#include "ui/ui_platform.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int code = tillmesh::start();

    // Worker threads (a sync run, the start-up check, a re-hash) may still be running: end the
    // process here, without static destructors or library teardown running under them. Every file
    // write of the program is atomic, so nothing is left half written.
    tillmesh::end_process_now(code);
}
