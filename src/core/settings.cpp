/*
 * Keeps the settings as one JSON object behind a mutex, loads and saves it as a file, and derives
 * the download settings from it. load_config() returns plain JSON, which the Settings constructor
 * then takes over. Each accessor holds the lock for a single copy, so two calls in a row may see
 * different states; a caller that needs several keys from the same moment takes snapshot().
 */
#include "core/settings.h"

#include "core/error.h"
#include "core/json_file.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QString config_path()
{
    return QString::fromUtf8(CONFIG_FILE);
}

// A value as the run names it when it is not valid: a text as it stands, anything else as JSON.
QString shown_value(const Json& value)
{
    // dump() would put a text in quotes of its own; the number 4 comes out as 4.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

} // namespace

DownloadSettings download_settings(const Settings& cfg)
{
    DownloadSettings chosen;
    if (const std::optional<Json> value = cfg.value("parallel_downloads")) {
        bool ok = false;
        // Only a text counts: "4" and " 4 " both give 4, while the JSON number 4 leaves ok false
        // and is reported as invalid.
        const int count =
            value->is_string() ? QString::fromStdString(value->get<std::string>()).trimmed().toInt(&ok) : 0;
        if (ok && count >= 1 && count <= MAX_PARALLEL_DOWNLOADS)
            chosen.parallel = count;
        else
            chosen.invalid_parallel = shown_value(*value);
    }
    if (const std::optional<Json> value = cfg.value("download_limit_mbs")) {
        bool ok = false;
        double mbs = 0;
        if (value->is_string()) {
            QString text = QString::fromStdString(value->get<std::string>()).trimmed();
            text.replace(u',', u'.');
            // Plain decimals only: no sign, exponent, "inf" or "nan".
            const bool plain = !text.isEmpty()
                && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() || c == u'.'; });
            mbs = plain ? text.toDouble(&ok) : 0;
        }
        if (ok && mbs >= 0)
            chosen.limit_mbs = mbs;
        else
            chosen.invalid_limit = shown_value(*value);
    }
    return chosen;
}

Settings::Settings() : data_(Json::object()) {}

Settings::Settings(Json data) : data_(std::move(data))
{
    // The other methods rely on data_ being an object for the whole lifetime.
    if (!data_.is_object())
        throw Error(u"Die Einstellungen sind kein JSON-Objekt."_s);
}

Json Settings::snapshot() const
{
    std::lock_guard lock(mutex_);
    return data_;
}

std::optional<Json> Settings::value(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const auto it = data_.find(key);
    if (it == data_.end())
        return std::nullopt;
    return *it;
}

std::optional<QString> Settings::text(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const auto it = data_.find(key);
    if (it == data_.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

bool Settings::contains(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    return data_.contains(key);
}

void Settings::set(std::string_view key, Json value)
{
    std::lock_guard lock(mutex_);
    data_[std::string(key)] = std::move(value);
}

// Leaves the locking to set(): the mutex is not recursive, so it must not be taken here too.
void Settings::set_text(std::string_view key, const QString& value)
{
    set(key, Json(value.toStdString()));
}

Json load_config()
{
    Json data = load_json(config_path());
    if (!data.is_object())
        throw Error(u"Datei %1 enthält kein JSON-Objekt."_s.arg(config_path()));
    return data;
}

void save_config(const Settings& cfg)
{
    // snapshot() has released the lock before the writing starts, so a slow disk holds up no other
    // thread.
    save_json(config_path(), cfg.snapshot());
}

void save_config(const Json& cfg)
{
    save_json(config_path(), cfg);
}

} // namespace tillmesh
