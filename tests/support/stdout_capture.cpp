/*
 * Points file descriptor 1 at a temporary file, then puts the old output back and sorts the
 * captured bytes, line by line, into program output and Qt Test log. The constructor keeps a
 * duplicate of the old descriptor in saved_ for the way back. The destructor calls finish() as
 * well, so a test that returns early still gets its standard output back.
 */
#include "support/stdout_capture.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define tm_dup _dup
#define tm_dup2 _dup2
#define tm_close _close
#define tm_fileno _fileno
#else
#include <unistd.h>
#define tm_dup dup
#define tm_dup2 dup2
#define tm_close close
#define tm_fileno fileno
#endif

namespace tillmesh::test {

namespace {

// A line of Qt Test's plain-text log for a message: "QWARN  : ", "QDEBUG : ", "QINFO  : ",
// "QSYSTEM: ", "QFATAL : ", "QCRITICAL: " and the like.
bool is_test_log_line(const QByteArray& line)
{
    static const QByteArray kinds[] = {"QDEBUG", "QINFO", "QWARN", "QSYSTEM", "QFATAL", "QCRITICAL"};
    for (const QByteArray& kind : kinds) {
        if (!line.startsWith(kind))
            continue;
        // For "QWARN  : x" the kind ends at 5, the two blanks move i to 7, and ": " is found
        // there.
        qsizetype i = kind.size();
        while (i < line.size() && line[i] == ' ')
            ++i;
        return line.mid(i, 2) == ": ";
    }
    return false;
}

} // namespace

StdoutCapture::StdoutCapture()
{
    if (!file_.open())
        return;
    // Text buffered earlier belongs to the old output; unflushed, it would land in the file.
    std::fflush(stdout);
    saved_ = tm_dup(1);
    tm_dup2(static_cast<int>(file_.handle()), 1);
}

StdoutCapture::~StdoutCapture()
{
    finish();
}

QByteArray StdoutCapture::finish()
{
    if (saved_ >= 0) {
        // Buffered program text must reach the file before descriptor 1 is switched back.
        std::fflush(stdout);
        tm_dup2(saved_, 1);
        tm_close(saved_);
        saved_ = -1;
    }
    // A second call ends here, because the first one closed the file.
    if (!file_.isOpen())
        return {};
    file_.seek(0);
    const QByteArray all = file_.readAll();
    file_.close();
    QByteArray program;
    QByteArray test_log;
    bool in_message = false;
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        end = end < 0 ? all.size() : end + 1;
        const QByteArray line = all.mid(start, end - start);
        // A "   Loc: " line counts as log only straight after a log line; anywhere else it stays
        // program output.
        in_message = is_test_log_line(line) || (in_message && line.startsWith("   Loc: "));
        (in_message ? test_log : program) += line;
        start = end;
    }
    if (!test_log.isEmpty()) {
        std::fwrite(test_log.constData(), 1, static_cast<std::size_t>(test_log.size()), stdout);
        std::fflush(stdout);
    }
    return program;
}

} // namespace tillmesh::test
