#pragma once

#include "core/json.h"

#include <QString>

#include <mutex>
#include <optional>
#include <string_view>

namespace tillmesh {

// The settings file, a bare name: it lives in the working directory, not beside the executable.
inline constexpr const char* CONFIG_FILE = "tillmesh_config.json";

// The settings object that the window owns and every task shares: one insertion-ordered JSON
// object. The UI thread changes it while workers read it, so every accessor hands out a copy,
// never a reference into the object.
class Settings {
public:
    Settings();
    explicit Settings(Json data); // throws Error unless `data` is an object

    Json snapshot() const;
    std::optional<Json> value(std::string_view key) const;
    // The value for `key` when it is a JSON string; nullopt when absent or of another type.
    std::optional<QString> text(std::string_view key) const;
    bool contains(std::string_view key) const;

    // Sets `key`, keeping its place when present and appending it otherwise.
    void set(std::string_view key, Json value);
    void set_text(std::string_view key, const QString& value);

private:
    mutable std::mutex mutex_;
    Json data_;
};

// How a sync run downloads: "parallel_downloads" (text "1" to "6", default "3") archives at once,
// at most "download_limit_mbs" MB (1,048,576 bytes) per second over all of them (text of a number
// from 0, "." or "," before the decimals; "0": no limit, the default). An absent key takes the
// default silently; any other value that is not valid takes it too and is handed back as it
// stood, for the run to say so.
inline constexpr int DEFAULT_PARALLEL_DOWNLOADS = 3;
inline constexpr int MAX_PARALLEL_DOWNLOADS = 6;
struct DownloadSettings {
    int parallel = DEFAULT_PARALLEL_DOWNLOADS;
    double limit_mbs = 0; // 0: none
    std::optional<QString> invalid_parallel;
    std::optional<QString> invalid_limit;
};
DownloadSettings download_settings(const Settings& cfg);

// The settings document from CONFIG_FILE in the working directory (an empty object when there is
// none). Throws Error naming the file when it cannot be read, is not JSON or not a JSON object.
Json load_config();

// Writes the settings to CONFIG_FILE. Throws Error on failure.
void save_config(const Settings& cfg);
void save_config(const Json& cfg);

} // namespace tillmesh
