#include "sync/mod_name.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// Names that Windows maps to a device whatever extension follows them. The superscript digits
// and the console names are devices too on current Windows versions.
// One row per device family.
// clang-format off
const QStringList RESERVED_DEVICE_NAMES = {
    u"CON"_s,  u"PRN"_s,  u"AUX"_s,  u"NUL"_s,  u"CONIN$"_s, u"CONOUT$"_s,
    u"COM1"_s, u"COM2"_s, u"COM3"_s, u"COM4"_s, u"COM5"_s,   u"COM6"_s,
    u"COM7"_s, u"COM8"_s, u"COM9"_s, u"COM¹"_s, u"COM²"_s,   u"COM³"_s,
    u"LPT1"_s, u"LPT2"_s, u"LPT3"_s, u"LPT4"_s, u"LPT5"_s,   u"LPT6"_s,
    u"LPT7"_s, u"LPT8"_s, u"LPT9"_s, u"LPT¹"_s, u"LPT²"_s,   u"LPT³"_s,
};
// clang-format on

bool is_forbidden_char(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f)
        return true;
    switch (u) {
    case u'/':
    case u'\\':
    case u':':
    case u'<':
    case u'>':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
        return true;
    default:
        return false;
    }
}

// Windows takes the part of a file name before its first dot, less trailing blanks, as the
// device name. The archive's file name is the mod name followed by ".zip", so its first dot is
// the mod name's first dot, or the one of ".zip".
bool is_device_name(const QString& name)
{
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' '))
        stem.chop(1);
    return RESERVED_DEVICE_NAMES.contains(stem, Qt::CaseInsensitive);
}

} // namespace

bool is_safe_mod_name(const QString& name)
{
    // The empty name is the archive ".zip" itself: a plain file name everywhere.
    if (name.isEmpty())
        return true;
    if (name == u"."_s || name == u".."_s)
        return false;
    for (const QChar c : name) {
        if (is_forbidden_char(c))
            return false;
    }
    // A final dot or blank is no problem here: the file name goes on with ".zip" ("Mod." is
    // stored as "Mod..zip", which Windows accepts), and "..." is a plain name.
    return !is_device_name(name);
}

} // namespace tillmesh
