#include "ui/settings_page.h"

#include "core/error.h"
#include "core/seam.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "core/worker.h"
#include "inventory/hash_cache.h"
#include "inventory/mods_folder.h"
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

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

constexpr int FIELD_WIDTH = 600;
constexpr int RESTART_DELAY_MS = 200;

// The text a field starts with: the settings value for its key, empty when absent.
QString initial_text(const Settings& cfg, const char* key)
{
    const std::optional<Json> value = cfg.value(key);
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return QString::fromStdString(value->get_ref<const std::string&>());
    return QString::fromStdString(value->dump());
}

// Turns for the name lookups after saving: handed out in save order, served one at a time.
class LookupTurns {
public:
    std::uint64_t take()
    {
        std::lock_guard lock(mutex_);
        return next_++;
    }
    void wait_for(std::uint64_t turn)
    {
        std::unique_lock lock(mutex_);
        if (serving_ == turn)
            return;
        ++waiting_;
        served_.wait(lock, [&] { return serving_ == turn; });
        --waiting_;
    }
    std::size_t waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void done()
    {
        {
            std::lock_guard lock(mutex_);
            ++serving_;
        }
        served_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable served_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
    std::size_t waiting_ = 0;
};

LookupTurns& lookup_turns()
{
    static LookupTurns turns;
    return turns;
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
        auto* entry = new QLineEdit(initial_text(ctx_.cfg, field.key), form);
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

void SettingsPage::save()
{
    const std::optional<Json> language_before = ctx_.cfg.value("language");

    for (const FieldLabel& field : FIELD_LABELS)
        ctx_.cfg.set_text(field.key, entries.at(field.key)->text());

    save_config(ctx_.cfg); // a failure leaves the page here; the button's handler reports it

    log(ctx_.logbox, t(ctx_.cfg, "saved"));

    // The name lookup and the re-hash go to one worker, one after the other, so the window answers
    // at once and their log lines and statuses keep their order.
    const QString game_folder = ctx_.cfg.text("ls25_folder").value_or(QString());
    // Lookups of quick saves in a row end in the order of the saves, so the sidebar names the
    // server of the last one.
    const std::uint64_t turn = lookup_turns().take();
    start_worker([url = directory_url, set_label = ctx_.set_server_label, &logbox = ctx_.logbox,
                  snapshot = ctx_.cfg.snapshot(), game_folder, turn] {
        {
            lookup_turns().wait_for(turn);
            const struct Served {
                ~Served() { lookup_turns().done(); } // whatever happens, the next save's turn comes
            } served;
            name_server_after_save(url, set_label, logbox, snapshot);
        }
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
    return lookup_turns().waiting();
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
