#pragma once

#include "core/json.h"

#include <QList>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace tillmesh {

// Where Qt's own translations are looked for, in this order: where Qt keeps them (the installed
// Qt, or the folder a deployed copy's qt.conf names), then "translations" beside the executable
// (where windeployqt puts them).
QStringList qt_translation_folders();

// Makes Qt's own texts (the buttons of message boxes and pickers) follow the interface language
// of `cfg`: German unless the language is "en". Takes the first of `folders` that holds Qt's
// German texts and loads from it "qt_de" (windeployqt merges the texts of every Qt module the
// program uses into this one file; an installed Qt has it as a catalogue of the module files)
// and then "qtbase_de" where present. A missing translation leaves Qt's English texts.
// Returns the installed translators (owned by `app`), empty when none was installed.
QList<QTranslator*> install_qt_translations(QCoreApplication& app, const Json& cfg,
                                            const QStringList& folders = qt_translation_folders());

} // namespace tillmesh
