// tillmesh-demo prepare <demo-folder> --cache <folder>
// tillmesh-demo settings <demo-folder> <mod list address> [--en]
// Prepares the demo folder that tools/dev.sh demo starts the program in, and writes its settings
// and its saved servers (the demo server and one that is offline) once the mod server's address is
// known.

#include "demo_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTextStream>

#include <exception>

using namespace Qt::StringLiterals;
using namespace tillmesh::demo;

namespace {

// Returns the exit code so that main can pass it straight on: 2 for a wrong call, as opposed to 1
// for a run that failed.
int usage(QTextStream& err)
{
    err << "Aufruf: tillmesh-demo prepare <Demo-Ordner> --cache <Ordner>\n"
           "       tillmesh-demo settings <Demo-Ordner> <Modlisten-Adresse> [--en]\n";
    err.flush();
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage(err);
    const QString& command = args[0];
    const QString& root = args[1];

    try {
        if (command == u"prepare"_s && args.size() == 4 && args[2] == u"--cache"_s) {
            const DemoFolders folders = prepare_demo(root, args[3]);
            out << "Demo-Ordner: " << QDir::toNativeSeparators(folders.root) << '\n'
                << "Server-Archive: " << QDir::toNativeSeparators(folders.server) << '\n'
                << "Spielordner: " << QDir::toNativeSeparators(folders.game) << '\n';
            return 0;
        }
        if (command == u"settings"_s && (args.size() == 3 || (args.size() == 4 && args[3] == u"--en"_s))) {
            const DemoFolders folders = demo_folders(root);
            write_demo_settings(folders, args[2], args.size() == 4 ? u"en"_s : u"de"_s);
            write_demo_servers(folders, args[2], QString::fromLatin1(DEMO_SERVER_NAME));
            write_demo_backup_cache(folders);
            out << "Einstellungen: " << QDir::toNativeSeparators(QDir(folders.work).filePath(u"tillmesh_config.json"_s))
                << '\n';
            return 0;
        }
    } catch (const std::exception& e) {
        err << "Fehler: " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
    return usage(err);
}
