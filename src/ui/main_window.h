#pragma once

// The one main window: the sidebar with status line and server label, the main area with the
// three pages, and the sync page with its log box, bars and Start/Stop buttons.

#include "core/json.h"
#include "core/settings.h"
#include "ui/page_context.h"
#include "ui/qt_seam.h"
#include "ui/startup_check.h"
#include "ui/status_line.h"
#include "ui/ui_queue.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace tillmesh {

class ServerListPage;
class SettingsPage;

struct WindowOptions {
    QString directory_url;             // the directory endpoint; empty: directory_endpoint()
    std::function<void()> restart_app; // empty: restart_app() of ui/restart.h
};

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // Builds the whole window around the settings `cfg` (a JSON object): installs the status and
    // server posters, sets title, size and icons, lays out sidebar, main area and sync page, then
    // builds the settings page and the server list page (which waits for directory_receiver()).
    explicit MainWindow(Json cfg, WindowOptions options = {});
    ~MainWindow() override;

    void show_sync();
    void show_settings();
    void show_serverlist();

    // The shared settings, owned by the window for its life.
    Settings& cfg() { return cfg_; }
    LogSink& logbox_sink() { return *logbox_sink_; }
    // The log box sink for workers that may outlive the window (the start-up check).
    std::shared_ptr<LogSink> shared_logbox_sink() const { return logbox_sink_; }
    // Hands the directory, fetched once per start on the start-up check's worker, to the server
    // list page. Callable from any thread, also after the window has gone.
    DirectoryReceiver directory_receiver() const;
    PageContext& page_context() { return *ctx_; }
    // The one ordered queue all widget changes from workers go through.
    const std::shared_ptr<UiQueue>& ui_queue() const { return queue_; }
    // True while a sync run started from this window has not finished.
    bool sync_running() const { return sync_running_; }

    // Sidebar.
    QFrame* sidebar_frame = nullptr;
    QLabel* title_label = nullptr;
    QLabel* server_caption_label = nullptr;
    QLabel* server_label = nullptr;
    StatusLine* status_label = nullptr;
    QPushButton* game_button = nullptr;
    QPushButton* sync_page_button = nullptr;
    QPushButton* serverlist_button = nullptr;
    QPushButton* settings_button = nullptr;

    // Main area and pages.
    QFrame* main_frame = nullptr;
    QFrame* sync_frame = nullptr;
    QFrame* settings_frame = nullptr;
    QFrame* serverlist_frame = nullptr;

    // Sync page.
    QLabel* sync_title_label = nullptr;
    QPlainTextEdit* logbox = nullptr;
    QFrame* progress_frame = nullptr;
    QLabel* current_download_label = nullptr;
    QProgressBar* mod_bar = nullptr;
    QLabel* download_status_label = nullptr;
    QLabel* total_progress_label = nullptr;
    QProgressBar* total_bar = nullptr;
    QFrame* button_row_frame = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;

    // The pages (null until built).
    SettingsPage* settings_page = nullptr;
    ServerListPage* serverlist_page = nullptr;

private:
    void build_sidebar();
    void build_main_area();
    void build_sync_page();
    void build_pages(const QString& directory_url);
    void install_posters();
    void on_start_sync();
    void on_stop_sync();
    void sync_finished();

    Settings cfg_;
    WindowOptions options_;
    std::shared_ptr<UiQueue> queue_;
    QStackedLayout* pages_ = nullptr;

    std::shared_ptr<LogBoxSink> logbox_sink_;
    std::unique_ptr<BarView> mod_bar_view_;
    std::unique_ptr<BarView> total_bar_view_;
    std::unique_ptr<LabelView> download_label_view_;
    std::unique_ptr<BoxQuestion> question_;
    std::unique_ptr<PageContext> ctx_;
    bool sync_running_ = false;
};

} // namespace tillmesh
