#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <concepts>
#include <map>
#include <string>
#include <string_view>

namespace tillmesh {

class Settings;

// Language code to key to text (UTF-8). Exactly "de" and "en"; both hold the same keys.
using TextMap = std::map<std::string, std::string, std::less<>>;
extern const std::map<std::string, TextMap, std::less<>> LANG;

// The text for `key` in the language that the settings value `language` selects: only "de" and
// "en" select a map, anything else (another text, another JSON type, an empty text) selects
// German, and an absent value is "de". A key without an entry comes back unchanged. With
// arguments, each "{}" slot is filled left to right by the next argument; surplus arguments are
// ignored. Without arguments the text is returned as it stands.
QString translate(const Json* language, std::string_view key, const QStringList& args = {});

QString to_text(const QString& value);
QString to_text(const char* value);
QString to_text(const std::string& value);
QString to_text(double value);
template <std::integral T>
QString to_text(T value)
{
    return QString::number(value);
}

// The language value of a settings document (nullptr when absent).
const Json* language_of(const Json& cfg);

template <typename... Args>
QString t(const Json& cfg, std::string_view key, const Args&... args)
{
    return translate(language_of(cfg), key, QStringList{to_text(args)...});
}

QString t(const Settings& cfg, std::string_view key, const QStringList& args);

template <typename... Args>
QString t(const Settings& cfg, std::string_view key, const Args&... args)
{
    return t(cfg, key, QStringList{to_text(args)...});
}

} // namespace tillmesh
