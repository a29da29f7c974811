/*
 * Keeps the settings as one JSON object behind a mutex and moves it to and from disk. Accessors
 * lock, look up and copy, so a result stays valid while another thread calls set. Loading and
 * saving work on plain JSON documents outside the lock.
 */
#include "core/settings.h"

#include "core/error.h"
#include "core/json_file.h"

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QString config_path()
{
    return QString::fromUtf8(CONFIG_FILE);
}

} // namespace

Settings::Settings() : data_(Json::object()) {}

Settings::Settings(Json data) : data_(std::move(data))
{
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
    // An absent key is first appended as null, then assigned; a present one keeps its position.
    data_[std::string(key)] = std::move(value);
}

void Settings::set_text(std::string_view key, const QString& value)
{
    set(key, Json(value.toStdString()));
}

Json load_config()
{
    Json data = load_json(config_path());
    // load_json accepts any JSON value, a list for instance; a missing file passes as an empty
    // object.
    if (!data.is_object())
        throw Error(u"Datei %1 enthält kein JSON-Objekt."_s.arg(config_path()));
    return data;
}

void save_config(const Settings& cfg)
{
    // The lock is released once the copy exists, so slow disk writes don't block other threads.
    save_json(config_path(), cfg.snapshot());
}

void save_config(const Json& cfg)
{
    save_json(config_path(), cfg);
}

} // namespace tillmesh
