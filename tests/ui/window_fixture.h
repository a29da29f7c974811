#pragma once

// Helpers of the window tests: recorded message boxes, a directory address nobody answers on,
// and the settings file of the test's working directory.

#include "core/json.h"
#include "ui/message_box.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <mutex>
#include <vector>

namespace tillmesh::test {

struct ShownBox {
    BoxKind kind;
    QString title;
    QString text;
    bool on_ui_thread;
};

// Replaces every message box for its lifetime: records it and answers `answer`.
class RecordingBoxes {
public:
    explicit RecordingBoxes(bool answer = true);
    ~RecordingBoxes();
    RecordingBoxes(const RecordingBoxes&) = delete;
    RecordingBoxes& operator=(const RecordingBoxes&) = delete;

    std::vector<ShownBox> shown() const;

private:
    bool answer_;
    mutable std::mutex mutex_;
    std::vector<ShownBox> shown_;
};

// "https://127.0.0.1:<port>/api/tillmesh.php" on a port that was free a moment ago: connections
// are refused at once, so the directory fetch gives an empty list quickly.
QString refused_directory_url();

// Writes `cfg` as the settings file of the working directory.
void write_settings(const Json& cfg);
void write_settings_bytes(const QByteArray& bytes);

} // namespace tillmesh::test
