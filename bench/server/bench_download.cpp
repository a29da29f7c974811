// Archive download benchmark helper.
//   bench_download serve <folder>         serves <folder>/<name> as /mods/<name> on 127.0.0.1 over
//                                         HTTP, prints the base address, runs until stdin closes
//   bench_download download <url> <file> [<list hash>]
//                                         downloads like a sync run does (checked against the
//                                         list's hash when given); prints seconds, MiB/s, the
//                                         process's peak resident memory and the mod hash

#include "core/seam.h"
#include "loopback_server.h"
#include "server/download.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Discards the progress values, so no drawing cost enters the measured time.
class NullBar final : public tillmesh::ProgressBar {
public:
    void set(double) override {}
};

// Draws nothing and counts the text changes instead; download() prints the count as "pieces".
class CountingLabel final : public tillmesh::TextLabel {
public:
    void set_text(const QString&) override { ++updates; }
    long updates = 0;
};

// The peak covers the whole life of the process, not the download alone, and it never falls again.
long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// Serves until standard input ends; the server is a local object, so returning from here also ends
// it.
int serve(const QString& folder)
{
    tillmesh::loopback::LoopbackServer server;
    server.set_fallback([folder](const tillmesh::loopback::Request& request) {
        const QByteArray prefix = "/mods/";
        // Decoding comes before the checks, so "/mods/a%2Fb.zip" becomes "a/b.zip" and gets the
        // 404 for its slash. Names with a leading dot are refused as well, which covers "..".
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path.mid(prefix.size())));
        if (!request.path.startsWith(prefix) || name.contains(u'/') || name.startsWith(u'.'))
            return tillmesh::loopback::Response::text(404, "not found\n");
        return tillmesh::loopback::Response::file(QDir(folder).filePath(name));
    });
    // std::endl flushes, so a script reading through a pipe gets the address at once, before the
    // wait below.
    std::cout << server.base_url().toStdString() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {}
    return 0;
}

// Prints the RESULT line for an incomplete download too; a caller tells the two apart by ok= or
// the exit code.
int download(const QString& url, const QString& path, const QString& list_hash)
{
    NullBar bar;
    CountingLabel label;
    tillmesh::DummyGUI gui;
    tillmesh::DownloadOptions options;
    options.expected_hash = list_hash;
    const auto start = std::chrono::steady_clock::now();
    const tillmesh::DownloadResult result = tillmesh::download_archive(url, path, gui, bar, label, options);
    // The clock stops before the file size is read, so the time is that of download_archive alone.
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // Bytes to MiB: 52428800 bytes are 50.0, and in 0.5 s that prints as 100.0 MiB/s.
    const double mib = static_cast<double>(QFileInfo(path).size()) / 1048576.0;
    std::printf("RESULT ok=%d seconds=%.4f mib=%.1f mib_per_s=%.1f peak_rss_kib=%ld pieces=%ld hash=%s\n",
                result.complete ? 1 : 0, seconds.count(), mib, mib / seconds.count(), peak_rss_kib(), label.updates,
                result.hash.toLatin1().constData());
    return result.complete ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == u"serve"_s)
            return serve(args[2]);
        // Without the fifth argument, value(4) yields an empty text where args[4] would be out of
        // range.
        if ((args.size() == 4 || args.size() == 5) && args[1] == u"download"_s)
            return download(args[2], args[3], args.value(4));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reached by an unknown mode or a wrong argument count; code 2 keeps this apart from a failed
    // run, which returns 1.
    std::fprintf(stderr, "usage: bench_download serve <folder> | download <url> <file> [<list hash>]\n");
    return 2;
}
