#include "core/windows_path.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// Below MAX_PATH (260, with the final NUL) less the 12 characters CreateDirectoryW keeps for an
// 8.3 file name, every Win32 call takes the plain form.
constexpr qsizetype LONGEST_PLAIN_PATH = 247;

bool is_drive_absolute(const QString& path)
{
    return path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 0x80 && path[1] == u':' && path[2] == u'\\';
}

} // namespace

QString extended_length_path(const QString& path)
{
    QString native = path;
    native.replace(u'/', u'\\');
    if (native.startsWith(u"\\\\?\\"_s) || native.startsWith(u"\\\\.\\"_s))
        return native;
    const bool unc = native.startsWith(u"\\\\"_s);
    if ((!unc && !is_drive_absolute(native)) || native.size() <= LONGEST_PLAIN_PATH)
        return native;

    // Root: "C:" or "server\share"; the rest is resolved segment by segment, never above the root.
    const QStringList parts = native.mid(unc ? 2 : 0).split(u'\\', Qt::SkipEmptyParts);
    const qsizetype root_parts = unc ? 2 : 1;
    if (parts.size() < root_parts)
        return native;
    QStringList kept = parts.mid(0, root_parts);
    for (qsizetype i = root_parts; i < parts.size(); ++i) {
        if (parts[i] == u"."_s)
            continue;
        if (parts[i] == u".."_s) {
            if (kept.size() > root_parts)
                kept.removeLast();
            continue;
        }
        kept.append(parts[i]);
    }
    const QString joined = kept.join(u'\\') + (kept.size() == root_parts ? u"\\"_s : QString());
    return (unc ? u"\\\\?\\UNC\\"_s : u"\\\\?\\"_s) + joined;
}

} // namespace tillmesh
