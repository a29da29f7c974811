#include "ui/x11_color.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace tillmesh {

QColor x11_color(const QString& name)
{
    QString key;
    key.reserve(name.size());
    for (const QChar c : name) {
        if (!c.isSpace())
            key.append(c.toLower());
    }
    if (key.startsWith(u'#'))
        return QColor::fromString(key);
    // The names whose X11 colour differs from the SVG colour of the same name.
    static const std::array<std::pair<QStringView, QRgb>, 6> differing{{
        {u"gray", 0xBEBEBE},
        {u"grey", 0xBEBEBE},
        {u"green", 0x00FF00},
        {u"maroon", 0xB03060},
        {u"purple", 0xA020F0},
        {u"webgray", 0x808080}, // X11's own name for SVG's gray
    }};
    for (const auto& [x11_name, rgb] : differing) {
        if (key == x11_name)
            return QColor(rgb);
    }
    return QColor::fromString(key);
}

} // namespace tillmesh
