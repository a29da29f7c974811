#include "ui/settings_page.h"

#include "core/error.h"
#include "core/seam.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "core/worker.h"
#include "inventory/hash_cache.h"
#include "inventory/mods_folder.h"
#include "inventory/mods_folder_lock.h"
#include "server/directory.h"
#include "ui/error_report.h"
#include "ui/message_box.h"
#include "ui/page_look.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

constexpr int FIELD_WIDTH = 600;
constexpr int RESTART_DELAY_MS = 200;

// The text a field starts with: the settings value for its key, its default when absent.
QString initial_text(const Settings& cfg, const char* key)
{
    const std::optional<Json> value = cfg.value(key);
    if (!value)
        return field_default(key);
    if (value->is_null())
        return {};
    if (value->is_string())
        return QString::fromStdString(value->get_ref<const std::string&>());
    return QString::fromStdString(value->dump());
}

// The one save worker: the name lookup and re-hash of a save run there, one save after the
// other. A save while the worker is busy waits in the one waiting place, taking it from a save
// that waits there already: quick saves in a row cost one thread and end with the last one.
class SaveWorker {
public:
    void submit(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            if (running_) {
                waiting_ = std::move(job);
                return;
            }
            running_ = true;
        }
        try {
            start_worker([this, job = std::move(job)]() mutable { run(std::move(job)); });
        } catch (...) {
            std::lock_guard lock(mutex_);
            running_ = false;
            throw;
        }
    }
    std::size_t waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_ ? 1 : 0;
    }

private:
    void run(std::function<void()> job)
    {
        for (;;) {
            try {
                job();
            } catch (...) {
                // The job reports its own failures; nothing may keep the next save from its turn.
            }
            std::lock_guard lock(mutex_);
            if (!waiting_) {
                running_ = false;
                return;
            }
            job = std::exchange(waiting_, {});
        }
    }

    mutable std::mutex mutex_;
    bool running_ = false;
    std::function<void()> waiting_;
};

SaveWorker& save_worker()
{
    static SaveWorker worker;
    return worker;
}

QString default_pick_folder(QWidget* parent)
{
    return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(parent));
}

QString default_pick_game(QWidget* parent, const QString& title)
{
    return QDir::toNativeSeparators(
        QFileDialog::getOpenFileName(parent, title, QString(), u"Farming Simulator 25 (*.exe)"_s));
}

} // namespace

QString field_default(std::string_view key)
{
    if (key == "parallel_downloads")
        return QString::number(DEFAULT_PARALLEL_DOWNLOADS);
    if (key == "download_limit_mbs")
        return u"0"_s;
    return {};
}

QString field_label(const Settings& cfg, const FieldLabel& field)
{
    const QString text = field.text_key != nullptr ? t(cfg, field.text_key) : QString::fromUtf8(field.fixed);
    return QString::fromUtf8(field.prefix) + text;
}

SettingsPage::SettingsPage(QWidget* settings_frame, PageContext& ctx)
    : QWidget(settings_frame), directory_url(directory_endpoint()), pick_folder(default_pick_folder),
      pick_game(default_pick_game), ctx_(ctx)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    add_spaced(layout, make_heading(t(ctx_.cfg, "settings"), this), {0, 20, 0, 20});

    auto* form = make_panel(this, PANEL_DEPTH);
    form->setObjectName(u"settings_form"_s);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(20);
    for (int row = 0; row < int(FIELD_LABELS.size()); ++row) {
        const FieldLabel& field = FIELD_LABELS[std::size_t(row)];
        auto* label = new QLabel(field_label(ctx_.cfg, field), form);
        label->setTextFormat(Qt::PlainText);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        shown_[field.key] = initial_text(ctx_.cfg, field.key);
        auto* entry = new QLineEdit(shown_[field.key], form);
        entry->setObjectName(QString::fromUtf8(field.key));
        entry->setFixedWidth(FIELD_WIDTH);
        grid->addWidget(entry, row, 1);
        entries.emplace(field.key, entry);
    }
    auto* folder_button = new QPushButton(t(ctx_.cfg, "select_folder"), form);
    connect(folder_button, &QPushButton::clicked, this, guarded([this] { select_folder(); }));
    grid->addWidget(folder_button, 0, 2);
    auto* game_button = new QPushButton(t(ctx_.cfg, "select_game"), form);
    connect(game_button, &QPushButton::clicked, this, guarded([this] { select_game(); }));
    grid->addWidget(game_button, 1, 2);
    grid->setColumnStretch(3, 1); // the form's columns keep their size at the left
    add_spaced(layout, form, {20, 20, 20, 20});

    auto* save_button = new QPushButton(t(ctx_.cfg, "saved"), this);
    save_button->setObjectName(u"save_button"_s);
    save_button->setFixedSize(200, 40);
    connect(save_button, &QPushButton::clicked, this, guarded([this] { save(); }));
    add_spaced(layout, save_button, {0, 20, 0, 20}, Qt::AlignHCenter);
    layout->addStretch(1);

    install_page(settings_frame, this);
}

void SettingsPage::select_folder()
{
    const QString folder = pick_folder(this);
    if (!folder.isEmpty())
        entries.at("ls25_folder")->setText(folder);
}

void SettingsPage::select_game()
{
    const QString path = pick_game(this, t(ctx_.cfg, "select_game"));
    if (!path.isEmpty())
        entries.at("game_exe")->setText(path);
}

void SettingsPage::show_changed_settings()
{
    for (const FieldLabel& field : FIELD_LABELS) {
        const QString now = initial_text(ctx_.cfg, field.key);
        QString& shown = shown_[field.key];
        if (now == shown)
            continue;
        shown = now;
        entries.at(field.key)->setText(now);
    }
}

void SettingsPage::save()
{
    const std::optional<Json> language_before = ctx_.cfg.value("language");

    for (const FieldLabel& field : FIELD_LABELS) {
        const QString text = entries.at(field.key)->text();
        ctx_.cfg.set_text(field.key, text);
        shown_[field.key] = text;
    }

    save_config(ctx_.cfg); // a failure leaves the page here; the button's handler reports it

    log(ctx_.logbox, t(ctx_.cfg, "saved"));

    // The name lookup and the re-hash go to the save worker, one after the other, so the window
    // answers at once and their log lines and statuses keep their order. A save made while an
    // earlier one's work is under way replaces any save waiting for the worker, so the sidebar
    // ends with the name of the last saved address.
    const QString game_folder = ctx_.cfg.text("ls25_folder").value_or(QString());
    save_worker().submit([url = directory_url, set_label = ctx_.set_server_label, &logbox = ctx_.logbox,
                          snapshot = ctx_.cfg.snapshot(), game_folder] {
        name_server_after_save(url, set_label, logbox, snapshot);
        if (!game_folder.isEmpty())
            run_hash(game_folder, logbox, snapshot);
    });

    if (ctx_.cfg.value("language") != language_before) {
        show_box(BoxKind::information, u"Info"_s, t(ctx_.cfg, "restart_info"), this);
        // A named child timer, so that a test can see whether a restart is on its way.
        auto* restart = new QTimer(this);
        restart->setObjectName(u"restart_timer"_s);
        restart->setSingleShot(true);
        connect(restart, &QTimer::timeout, this, guarded([this, restart] {
                    restart->deleteLater();
                    ctx_.restart_app();
                }));
        restart->start(RESTART_DELAY_MS);
    }
}

std::size_t save_lookups_waiting()
{
    return save_worker().waiting();
}

void name_server_after_save(const QString& directory_url, const std::function<void(const QString&)>& set_server_label,
                            LogSink& logbox, const Json& cfg)
{
    try {
        const Json serverlist = load_serverlist(directory_url);
        set_server_label(sidebar_server_name(serverlist, cfg));
    } catch (const std::exception& e) {
        log(logbox, t(cfg, "server_reload_error") + u' ' + error_text(e));
        set_status(t(cfg, "config_saved"), u"lightgreen"_s);
    }
}

void run_hash(const QString& game_folder, LogSink& logbox, const Json& cfg)
{
    try {
        const QString mods_dir = mods_folder(game_folder);
        if (!QFileInfo::exists(mods_dir)) {
            set_status(t(cfg, "missing_folder"), u"red"_s);
            return;
        }
        const ModsFolderLock folder_lock(mods_dir);
        if (!folder_lock.held()) {
            const QString in_use = t(cfg, "folder_in_use", QDir::toNativeSeparators(mods_dir));
            log(logbox, in_use);
            set_status(in_use, u"red"_s);
            return;
        }
        set_status(t(cfg, "hashing_start"), u"orange"_s);
        update_hash_cache(mods_dir, &logbox, true);
        set_status(t(cfg, "hashing_done"), u"lightgreen"_s);
    } catch (const std::exception& e) {
        set_status(t(cfg, "error") + u": "_s + error_text(e), u"red"_s);
    }
}

SettingsPage* build_settings_page(QWidget* settings_frame, PageContext& ctx)
{
    return new SettingsPage(settings_frame, ctx);
}

} // namespace tillmesh
