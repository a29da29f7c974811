/*
 * Writes a line of text as UTF-8 with its newline to standard output or standard error, through
 * one shared helper that flushes after each line.
 */
#include "core/diagnostics.h"

#include <QByteArray>

#include <cstdio>

namespace tillmesh {

namespace {

void print_line(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void print_stdout_line(const QString& line)
{
    print_line(stdout, line);
}

void print_stderr_line(const QString& line)
{
    print_line(stderr, line);
}

} // namespace tillmesh
