#pragma once

#include "core/json.h"

class QCoreApplication;
class QTranslator;

namespace tillmesh {

// Makes Qt's own texts (the buttons of message boxes and pickers) follow the interface language
// of `cfg`: German unless the language is "en". Looks for Qt's translations where Qt keeps them
// and in "translations" beside the executable. A missing translation leaves Qt's English texts.
// Returns the installed translator (owned by `app`), or nullptr when none was installed.
QTranslator* install_qt_translations(QCoreApplication& app, const Json& cfg);

} // namespace tillmesh
