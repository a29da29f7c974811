// tillmesh-mod-server <folder> [--port N] [--rate MB/s] [--code C] [--name N] [--map M]
// [--slots N] [--players M]: serves a
// folder of mod archives as a game server on 127.0.0.1 and prints the mod list address to enter
// in Tillmesh's settings.

#include "mod_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Turns the command line into a folder and a set of options, then serves that folder until the
// event loop ends. Arguments are read left to right, so a repeated option overwrites its earlier
// value. Bad syntax goes through the usage text and exits with 2; a missing folder or an exception
// while starting exits with 1. The application object is created before the server and outlives
// it.
int usage(QTextStream& err)
{
    err << "Aufruf: tillmesh-mod-server <Ordner> [--port N] [--rate MB/s] [--code Code]\n"
           "                            [--name Servername] [--map Kartenname]\n"
           "                            [--slots N] [--players M]\n"
           "Stellt die .zip-Archive des Ordners als Spielserver auf 127.0.0.1 bereit.\n"
           "  --port   fester Port (sonst ein freier)\n"
           "  --rate   Archive mit höchstens so vielen MB/s senden (z. B. 12.5)\n"
           "  --code   Code der Modliste (sonst ein zufälliger)\n"
           "  --slots  Plätze des Servers (sonst 16)\n"
           "  --players Spieler auf dem Server (sonst 0)\n";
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
    QString folder;
    tillmesh::mod_server::ModServerOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Each option that reads a value below must be listed here too: the check that follows is
        // what keeps args[++i] inside the list when the option comes last.
        const bool takes_value = arg == u"--port"_s || arg == u"--rate"_s || arg == u"--code"_s || arg == u"--name"_s
            || arg == u"--map"_s || arg == u"--slots"_s || arg == u"--players"_s;
        if (takes_value && i + 1 >= args.size())
            return usage(err);
        if (arg == u"--port"_s) {
            bool ok = false;
            const uint value = args[++i].toUInt(&ok);
            // Checked before the cast to 16 bits, which would otherwise turn 65536 into 0. A
            // negative number already fails in toUInt.
            if (!ok || value > 65535)
                return usage(err);
            options.port = static_cast<quint16>(value);
        } else if (arg == u"--rate"_s) {
            bool ok = false;
            // The C locale makes 12.5 parse the same on a system that writes a decimal comma.
            const double value = QLocale::c().toDouble(args[++i], &ok);
            // The parser accepts "inf" and "nan", and nan <= 0 is false, so the sign test alone
            // would let both through.
            if (!ok || !std::isfinite(value) || value <= 0)
                return usage(err);
            options.rate_mb = value;
        } else if (arg == u"--code"_s) {
            options.code = args[++i];
            if (options.code.isEmpty())
                return usage(err);
        } else if (arg == u"--slots"_s || arg == u"--players"_s) {
            bool ok = false;
            const int value = args[++i].toInt(&ok);
            if (!ok || value < 0 || value > 100000)
                return usage(err);
            (arg == u"--slots"_s ? options.server.slots : options.server.players) = value;
        } else if (arg == u"--name"_s) {
            options.server.name = args[++i];
        } else if (arg == u"--map"_s) {
            // Reached only by arguments that matched no option above: the first becomes the
            // folder, a second one ends in the usage text.
            options.server.map_name = args[++i];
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
        tillmesh::mod_server::ModServer server(QDir(folder).absolutePath(), options);
        out << "Ordner: " << QDir::toNativeSeparators(QDir(folder).absolutePath()) << '\n'
            << "Modliste: " << server.feed_url() << '\n'
            << "Kurzform: " << server.modlist_url() << '\n';
        if (options.rate_mb > 0)
            out << "Tempo: höchstens " << QLocale::c().toString(options.rate_mb, 'f', 1) << " MB/s je Archiv\n";
        out << "Diese Adresse in Tillmesh unter Einstellungen als Modlisten-Adresse eintragen. "
               "Beenden mit Strg+C.\n";
        // exec() blocks, so without the flush the address could stay in the stream's buffer while
        // the server runs.
        out.flush();
        // Runs inside the try block because the server is a local of it and must live as long as
        // the event loop.
        return app.exec();
    } catch (const std::exception& e) {
        err << "Fehler: " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
}
