#include "ui/start.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int code = tillmesh::start();

    // Worker threads (a sync run, the start-up check, a re-hash) may still be running: end the
    // process here, without static destructors running under them. Every file write of the
    // program is atomic, so nothing is left half written.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
