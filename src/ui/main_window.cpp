/*
 * Builds the program's main window and connects it to the work that runs behind it. The
 * constructor sets the order: queue, sidebar, main area, sync page, poster hooks, then the page
 * context and the two pages that take it. Text and results from workers reach the widgets as
 * closures on one shared queue, and these look at a QPointer before they touch a label or page. A
 * press on Start hands the sync page's views to start_sync(), and the end of the run comes back
 * through the same queue to sync_finished(). The destructor takes the hooks away and closes the
 * queue.
 */
#include "ui/main_window.h"

#include "core/seam.h"
#include "core/text_table.h"
#include "sync/sync_run.h"
#include "ui/error_report.h"
#include "ui/game_launch.h"
#include "ui/resources.h"
#include "ui/restart.h"
#include "ui/serverlist_page.h"
#include "ui/settings_page.h"
#include "ui/status_line.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

const QString TITLE_FONT = u"Arial"_s;

// Where a widget sits in a top-to-bottom stack: space on each side, and whether it fills the
// width, the remaining height, or stands at its own size aligned left, centred or right.
struct Place {
    int left = 0;
    int right = 0;
    int above = 0;
    int below = 0;
    Qt::Alignment align = Qt::AlignHCenter;
    bool fill_x = false;
    bool fill_y = false;
};

// Each widget gets a row layout of its own, whose margins give the space at the sides. The space
// below one widget and above the next adds up: the sidebar title's 10 and the caption's 15 leave a
// gap of 25 pixels.
void place(QVBoxLayout* stack, QWidget* widget, const Place& at)
{
    if (at.above > 0)
        stack->addSpacing(at.above);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(at.left, 0, at.right, 0);
    row->setSpacing(0);
    // Without an alignment the widget fills its row; with one it keeps the size it asks for. So
    // fill_y alone, as the log box uses it, fills the width too.
    if (at.fill_x || at.fill_y)
        row->addWidget(widget);
    else
        row->addWidget(widget, 0, at.align);
    // The stretch factor 1 gives the row the height that is left over; rows with 0 keep their own.
    stack->addLayout(row, at.fill_y ? 1 : 0);
    if (at.below > 0)
        stack->addSpacing(at.below);
}

// The layout installs itself on `frame`, and a widget can have only one, so call this once for
// each frame.
QVBoxLayout* stack_of(QWidget* frame)
{
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    return stack;
}

// A label at the look's standard height of 28 pixels (more when its font or wrapping needs it).
QLabel* make_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setMinimumHeight(28);
    // QLabel would otherwise guess the format and could read a name or address that looks like
    // markup as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* make_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(140, 28); // the look's default button size
    return button;
}

QProgressBar* make_bar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, BAR_STEPS);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    return bar;
}

// `depth` follows the nesting: 1 for the sidebar and the main frame, 2 for the pages in it, 3 for
// the progress frame on a page. The button row passes 0.
QFrame* make_frame(QWidget* parent, int depth, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    set_frame_depth(frame, depth);
    return frame;
}

} // namespace

// The order of the steps matters. install_posters() and the page context capture labels that
// build_sidebar() makes, the context also needs the log sink from build_sync_page(), and the pages
// need the finished context.
MainWindow::MainWindow(Json cfg, WindowOptions options) : cfg_(std::move(cfg)), options_(std::move(options))
{
    setObjectName(u"main_window"_s);
    // The posters: every change from a worker goes through this one queue.
    queue_ = UiQueue::create(this);

    setWindowTitle(t(cfg_, "app_title"));
    resize(1300, 700);
    load_window_icons(*this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);

    build_sidebar();
    grid->addWidget(sidebar_frame, 0, 0);
    build_main_area();
    auto* main_cell = new QVBoxLayout;
    // At the opening size of 1300 by 700 the sidebar takes 220 of the width, which leaves a cell
    // of 1080; these margins make the main frame 1050 by 670.
    main_cell->setContentsMargins(15, 15, 15, 15);
    main_cell->addWidget(main_frame);
    grid->addLayout(main_cell, 0, 1);
    build_sync_page();
    install_posters();

    ctx_ = std::make_unique<PageContext>(PageContext{
        cfg_,
        *logbox_sink_,
        [this] { show_sync(); },
        // Callable from any thread, also after the window has gone.
        [queue = queue_, label = QPointer<QLabel>(server_label)](const QString& text) {
            // The closure shares ownership of the queue and holds the label by QPointer, which
            // turns null when the label is deleted. The label is looked at when the work runs, not
            // when it is posted, so late text is dropped.
            queue->run_latest(label.data(), [label, text] {
                if (label)
                    label->setText(text);
            });
        },
        options_.restart_app,
        {}, // settings_changed: set once both pages exist
    });
    build_pages(options_.directory_url.isEmpty() ? directory_endpoint() : options_.directory_url);
    show_sync();
}

// Runs before the members and child widgets are destroyed, so the labels still exist here.
// Clearing the hooks also releases the references to the queue that they hold; closing the queue
// comes last.
MainWindow::~MainWindow()
{
    install_status_hook({});
    install_server_hook({});
    queue_->close();
}

void MainWindow::build_sidebar()
{
    sidebar_frame = make_frame(this, 1, u"sidebar_frame"_s);
    set_frame_depth(sidebar_frame, 1, false);
    sidebar_frame->setFixedWidth(220);
    QVBoxLayout* stack = stack_of(sidebar_frame);

    title_label = make_label(t(cfg_, "app_title"), sidebar_frame);
    title_label->setObjectName(u"title_label"_s);
    title_label->setFont(sized_font(TITLE_FONT, 22, true));
    place(stack, title_label, {.above = 25, .below = 10});

    server_caption_label = make_label(t(cfg_, "server_selected"), sidebar_frame);
    server_caption_label->setObjectName(u"server_caption_label"_s);
    server_caption_label->setFont(sized_font(TITLE_FONT, 14, true));
    place(stack, server_caption_label, {.above = 15});

    server_label = make_label(t(cfg_, "default_server"), sidebar_frame);
    server_label->setObjectName(u"server_label"_s);
    // Wraps at 180 pixels: a 180-pixel column centred in the sidebar, text centred in it.
    server_label->setWordWrap(true);
    server_label->setAlignment(Qt::AlignCenter);
    // The sidebar's fixed 220 pixels less 20 on each side give the 180 of the column.
    place(stack, server_label, {.left = 20, .right = 20, .below = 10, .fill_x = true});

    // Wraps inside the sidebar; past three lines it is cut and the whole text is its tooltip.
    status_label = new StatusLine(sidebar_frame);
    status_label->setObjectName(u"status_label"_s);
    status_label->show_status(t(cfg_, "ready"), u"lightgreen"_s);
    place(stack, status_label, {.left = 10, .right = 10, .above = 5, .below = 5, .fill_x = true});

    game_button = make_button(u"🎮 "_s + t(cfg_, "start_game"), sidebar_frame);
    game_button->setObjectName(u"game_button"_s);
    // Replaces the minimum height of 28 from make_button(). With 15 pixels free on each side the
    // button is 190 wide.
    game_button->setFixedHeight(40);
    place(stack, game_button, {.left = 15, .right = 15, .below = 15, .fill_x = true});
    // The click handlers go through guarded(), so that an exception from the work is reported
    // there and does not pass into Qt's event loop.
    connect(game_button, &QPushButton::clicked, this, guarded([this] { start_game(cfg_, this); }));

    sync_page_button = make_button(t(cfg_, "sync_start"), sidebar_frame);
    sync_page_button->setObjectName(u"sync_page_button"_s);
    place(stack, sync_page_button, {.above = 10, .below = 10});
    connect(sync_page_button, &QPushButton::clicked, this, guarded([this] { show_sync(); }));

    serverlist_button = make_button(t(cfg_, "server_list"), sidebar_frame);
    serverlist_button->setObjectName(u"serverlist_button"_s);
    place(stack, serverlist_button, {.above = 10, .below = 10});
    connect(serverlist_button, &QPushButton::clicked, this, guarded([this] { show_serverlist(); }));

    settings_button = make_button(t(cfg_, "settings"), sidebar_frame);
    settings_button->setObjectName(u"settings_button"_s);
    place(stack, settings_button, {.above = 10, .below = 10});
    connect(settings_button, &QPushButton::clicked, this, guarded([this] { show_settings(); }));

    // Takes the height that is left over, which keeps the widgets above together at the top.
    stack->addStretch(1);
}

// All three page frames exist from here on and are filled later. Changing the page only changes
// which frame is visible, so a page keeps its contents while another one is shown.
void MainWindow::build_main_area()
{
    main_frame = make_frame(this, 1, u"main_frame"_s);
    pages_ = new QStackedLayout(main_frame);
    pages_->setContentsMargins(0, 0, 0, 0);

    sync_frame = make_frame(main_frame, 2, u"sync_frame"_s);
    settings_frame = make_frame(main_frame, 2, u"settings_frame"_s);
    serverlist_frame = make_frame(main_frame, 2, u"serverlist_frame"_s);
    pages_->addWidget(sync_frame);
    pages_->addWidget(settings_frame);
    pages_->addWidget(serverlist_frame);
}

void MainWindow::build_sync_page()
{
    QVBoxLayout* stack = stack_of(sync_frame);

    sync_title_label = make_label(t(cfg_, "server_sync"), sync_frame);
    sync_title_label->setObjectName(u"sync_title_label"_s);
    sync_title_label->setFont(sized_font(TITLE_FONT, 24, true));
    place(stack, sync_title_label, {.above = 10, .below = 15});

    logbox = new QPlainTextEdit(sync_frame);
    logbox->setObjectName(u"logbox"_s);
    logbox->setReadOnly(true);
    // The text is written by the program and not by the user, so no undo steps are kept for a log
    // that may grow long.
    logbox->setUndoRedoEnabled(false);
    logbox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The only row with fill_y: when the window grows, the log box takes the extra height and the
    // title, bars and buttons keep theirs.
    place(stack, logbox, {.left = 10, .right = 10, .above = 10, .below = 10, .fill_y = true});

    progress_frame = make_frame(sync_frame, 3, u"progress_frame"_s);
    place(stack, progress_frame, {.left = 10, .right = 10, .above = 10, .below = 10, .fill_x = true});
    QVBoxLayout* progress = stack_of(progress_frame);

    current_download_label = make_label(t(cfg_, "current_download"), progress_frame);
    current_download_label->setObjectName(u"current_download_label"_s);
    place(progress, current_download_label, {.left = 10, .above = 10, .align = Qt::AlignLeft});

    mod_bar = make_bar(progress_frame);
    mod_bar->setObjectName(u"mod_bar"_s);
    place(progress, mod_bar, {.left = 10, .right = 10, .above = 5, .below = 10, .fill_x = true});

    download_status_label = make_label(t(cfg_, "download_wait"), progress_frame);
    download_status_label->setObjectName(u"download_status_label"_s);
    place(progress, download_status_label, {.left = 10, .below = 10, .align = Qt::AlignLeft});

    total_progress_label = make_label(t(cfg_, "total_progress"), progress_frame);
    total_progress_label->setObjectName(u"total_progress_label"_s);
    place(progress, total_progress_label, {.left = 10, .align = Qt::AlignLeft});

    total_bar = make_bar(progress_frame);
    total_bar->setObjectName(u"total_bar"_s);
    place(progress, total_bar, {.left = 10, .right = 10, .above = 5, .below = 10, .fill_x = true});

    button_row_frame = make_frame(sync_frame, 0, u"button_row_frame"_s);
    place(stack, button_row_frame, {.above = 10, .below = 10});
    auto* row = new QHBoxLayout(button_row_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    start_button = make_button(t(cfg_, "sync_start"), button_row_frame);
    start_button->setObjectName(u"start_button"_s);
    start_button->setFixedSize(180, 40);
    stop_button = make_button(t(cfg_, "sync_stop"), button_row_frame);
    stop_button->setObjectName(u"stop_button"_s);
    stop_button->setFixedSize(180, 40);
    // The row is 5 + 180 + 10 + 180 + 5 = 380 pixels wide and stands centred under the progress
    // frame.
    row->addSpacing(5);
    row->addWidget(start_button);
    row->addSpacing(10);
    row->addWidget(stop_button);
    row->addSpacing(5);

    // The views need the finished widgets, so they come last. The log sink is shared because
    // shared_logbox_sink() gives it to workers that may outlive the window; the other views belong
    // to the window alone.
    logbox_sink_ = std::make_shared<LogBoxSink>(queue_, logbox);
    mod_bar_view_ = std::make_unique<BarView>(queue_, mod_bar);
    total_bar_view_ = std::make_unique<BarView>(queue_, total_bar);
    download_label_view_ = std::make_unique<LabelView>(queue_, download_status_label);
    question_ = std::make_unique<BoxQuestion>(queue_, this);

    connect(start_button, &QPushButton::clicked, this, guarded([this] { on_start_sync(); }));
    connect(stop_button, &QPushButton::clicked, this, guarded([this] { on_stop_sync(); }));
}

// Call after build_sidebar(): the QPointers are filled here, and one taken from a label that does
// not exist yet would stay null and drop every text.
void MainWindow::install_posters()
{
    install_status_hook(
        [queue = queue_, label = QPointer<StatusLine>(status_label)](const QString& text, const QString& color) {
            // Text and colour travel in one closure, so the line changes both together.
            queue->run_latest(label.data(), [label, text, color] {
                if (label)
                    label->show_status(text, color);
            });
        });
    // Writes to the same label as the poster in the page context, and through the same queue.
    install_server_hook([queue = queue_, label = QPointer<QLabel>(server_label)](const QString& text) {
        queue->run_latest(label.data(), [label, text] {
            if (label)
                label->setText(text);
        });
    });
}

void MainWindow::build_pages(const QString& directory_url)
{
    // The settings page, then the server list page, which shows its loading line until the
    // directory arrives (directory_receiver()).
    if (!ctx_->restart_app)
        ctx_->restart_app = [] { restart_app(); };
    settings_page = build_settings_page(settings_frame, *ctx_);
    settings_page->directory_url = directory_url;
    serverlist_page = new ServerListPage(serverlist_frame, *ctx_);
    // Set last because it needs the settings page. Until then the function is empty, and calling
    // an empty std::function throws.
    ctx_->settings_changed = [page = settings_page] { page->show_changed_settings(); };
}

// The page pointer is taken at the time of the call, so a receiver asked for before build_pages()
// would hold null and drop the list.
DirectoryReceiver MainWindow::directory_receiver() const
{
    return [queue = queue_, page = QPointer<ServerListPage>(serverlist_page)](std::shared_ptr<const Json> list) {
        // `mutable` lets the closure move its shared pointer on to the page; the list itself is
        // shared and not copied.
        queue->run([page, list = std::move(list)]() mutable {
            if (page)
                page->set_serverlist(std::move(list));
        });
    };
}

void MainWindow::show_sync()
{
    pages_->setCurrentWidget(sync_frame);
}

void MainWindow::show_settings()
{
    pages_->setCurrentWidget(settings_frame);
}

void MainWindow::show_serverlist()
{
    pages_->setCurrentWidget(serverlist_frame);
}

// Runs on the UI thread. The flag stops a second start, also when the call does not come from the
// disabled button.
void MainWindow::on_start_sync()
{
    if (sync_running_)
        return;
    // Set before start_sync(), so that a run which ends at once finds the flag set and clears it.
    sync_running_ = true;
    start_button->setEnabled(false);
    try {
        // The end of the run is reported through the queue, so the flag and the button change on
        // the UI thread. The plain `this` is used only in that queued work, and the destructor
        // closes the queue while the window's members still exist.
        const bool started = start_sync(
            cfg_, SyncView{*logbox_sink_, *mod_bar_view_, *total_bar_view_, *download_label_view_, *question_},
            [queue = queue_, this] { queue->run([this] { sync_finished(); }); });
        if (!started) // another run is still active: nothing will finish for this press
            sync_finished();
    } catch (...) {
        // No run will report its end after an exception, so Start is enabled here; the exception
        // goes on to guarded() in the click handler.
        sync_finished();
        throw;
    }
}

// Only asks the run to stop. Start stays disabled until the run reports its end and
// sync_finished() is called.
void MainWindow::on_stop_sync()
{
    stop_sync(*logbox_sink_);
}

// Reached from the end of a run, from a refused start and from a failed one; calling it twice does
// no harm, as it only sets fixed values.
void MainWindow::sync_finished()
{
    sync_running_ = false;
    start_button->setEnabled(true);
}

} // namespace tillmesh
