#include "core/json_file.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/platform.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tillmesh {

QByteArray dump_json(const Json& data)
{
    QByteArray bytes = QByteArray::fromStdString(data.dump(4, ' ', true));
    // Strings never hold a raw line break (they are escaped), so every '\n' is a layout line end.
    if constexpr (windows_line_ends)
        bytes.replace("\n", "\r\n");
    return bytes;
}

Json load_json(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly))
        throw Error(u"Datei %1 konnte nicht gelesen werden: %2"_s.arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(u"Datei %1 konnte nicht gelesen werden: %2"_s.arg(path, file.errorString()));
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& e) {
        throw Error(u"Datei %1 ist kein gültiges JSON: %2"_s.arg(path, QString::fromUtf8(e.what())));
    }
}

void save_json(const QString& path, const Json& data)
{
    write_file_atomically(path, dump_json(data));
}

} // namespace tillmesh
