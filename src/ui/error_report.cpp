/*
 * Reports plain text directly and exceptions by their text, through one path.
 */
#include "ui/error_report.h"

#include "core/diagnostics.h"
#include "core/error.h"
#include "ui/message_box.h"

using namespace Qt::StringLiterals;

namespace tillmesh {

void report_error(const QString& text)
{
    // Printed first, so the line is out before the modal box blocks.
    print_stderr_line(text);
    show_box(BoxKind::critical, u"Fehler"_s, text);
}

void report_error(const std::exception& error)
{
    report_error(error_text(error));
}

} // namespace tillmesh
