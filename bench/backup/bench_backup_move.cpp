// One move through move_safely, the way the backup and the restore move an archive:
//     bench_backup_move <from> <to>
// Exit code 0 on success; the failure's text on standard error otherwise.

#include "core/error.h"
#include "inventory/safe_move.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: bench_backup_move <from> <to>\n", stderr);
        return 2;
    }
    try {
        tillmesh::move_safely(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const tillmesh::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
