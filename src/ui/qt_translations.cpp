#include "ui/qt_translations.h"

#include "core/text_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

bool uses_english(const Json& cfg)
{
    const Json* language = language_of(cfg);
    return language != nullptr && language->is_string() && language->get<std::string>() == "en";
}

} // namespace

QTranslator* install_qt_translations(QCoreApplication& app, const Json& cfg)
{
    if (uses_english(cfg))
        return nullptr;
    const QStringList folders{
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(u"translations"_s),
    };
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(u"qtbase_de"_s, folder)) {
            QCoreApplication::installTranslator(translator);
            return translator;
        }
        delete translator;
    }
    return nullptr;
}

} // namespace tillmesh
