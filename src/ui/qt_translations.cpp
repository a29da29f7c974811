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

// The whole catalogue first, then the base module's own file: the later one is searched first,
// and both carry the same texts where they overlap.
const QStringList GERMAN_CATALOGUES{u"qt_de"_s, u"qtbase_de"_s};

} // namespace

QStringList qt_translation_folders()
{
    return {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(u"translations"_s),
    };
}

QList<QTranslator*> install_qt_translations(QCoreApplication& app, const Json& cfg, const QStringList& folders)
{
    QList<QTranslator*> installed;
    if (uses_english(cfg))
        return installed;
    for (const QString& folder : folders) {
        for (const QString& catalogue : GERMAN_CATALOGUES) {
            auto* translator = new QTranslator(&app);
            if (translator->load(catalogue, folder)) {
                QCoreApplication::installTranslator(translator);
                installed.append(translator);
            } else {
                delete translator;
            }
        }
        if (!installed.isEmpty())
            break;
    }
    return installed;
}

} // namespace tillmesh
