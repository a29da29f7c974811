// tillmesh-mod-server <folder> [--port N]: serves a folder of mod archives as a game server on
// 127.0.0.1 and prints the mod list address to enter in Tillmesh's settings.

#include "mod_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

int usage(QTextStream& err)
{
    err << "Aufruf: tillmesh-mod-server <Ordner> [--port N]\n"
           "Stellt die .zip-Archive des Ordners als Spielserver auf 127.0.0.1 bereit.\n";
    err.flush();
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    QString folder;
    quint16 port = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--port"_s) {
            if (i + 1 >= args.size())
                return usage(err);
            bool ok = false;
            const uint value = args[++i].toUInt(&ok);
            if (!ok || value > 65535)
                return usage(err);
            port = static_cast<quint16>(value);
        } else if (arg == u"-h"_s || arg == u"--help"_s || !folder.isEmpty()) {
            return usage(err);
        } else {
            folder = arg;
        }
    }
    if (folder.isEmpty())
        return usage(err);
    if (!QFileInfo(folder).isDir()) {
        err << "Ordner nicht gefunden: " << folder << '\n';
        return 1;
    }

    try {
        tillmesh::mod_server::ModServer server(QDir(folder).absolutePath(), port);
        out << "Ordner: " << QDir::toNativeSeparators(QDir(folder).absolutePath()) << '\n'
            << "Modliste: " << server.modlist_url() << '\n'
            << "Diese Adresse in Tillmesh unter Einstellungen als Modlisten-Adresse eintragen. "
               "Beenden mit Strg+C.\n";
        out.flush();
        return app.exec();
    } catch (const std::exception& e) {
        err << "Fehler: " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
}
