#include "ui/error_report.h"

#include "core/error.h"
#include "ui/message_box.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace tillmesh {

void report_error(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
    show_box(BoxKind::critical, u"Fehler"_s, text);
}

void report_error(const std::exception& error)
{
    report_error(error_text(error));
}

} // namespace tillmesh
