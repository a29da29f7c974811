// The server list page on a large directory: the time from the directory's arrival until the page
// is painted, the resident memory afterwards, and one search keystroke (typing and erasing
// "Agrar Team 1"), timed from the text change until the page has been laid out and painted.
//
//   bench_serverlist_search <entries> page    the page (only the cards on screen exist)
//   bench_serverlist_search <entries> plain   the plain approach as reference: every matching
//                                             card built anew at every keystroke
//
// Entries look like the real ones: names with emoji and umlauts, maps, ids, and members the
// program does not read. Run each mode in its own process, so that the memory figures are its own.

#include "core/seam.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "ui/page_context.h"
#include "ui/server_card.h"
#include "ui/server_search.h"
#include "ui/serverlist_page.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using tillmesh::Json;

namespace {

Json make_directory(int count)
{
    const char* first[] = {"Agrar", "Farm", "Hof", "Landwirt", "Mühlen", "Ernte", "Traktor 🚜", "Weizen 🌾"};
    const char* second[] = {"Team", "Nord", "Süd", "Gemeinschaft", "Freunde", "Profis", "Zentrale ⭐"};
    const char* maps[] = {"Riverbend Springs", "Hutan Pantai", "Zielonka", "", "Elmcreek 🇺🇸", "Haut-Beyleron"};
    Json directory = Json::array();
    unsigned state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
    for (int i = 0; i < count; ++i) {
        std::string name = std::string(first[next() % 8]) + " " + second[next() % 7] + " " + std::to_string(i)
            + " | Mehrspieler, Saisons, Courseplay";
        Json entry{{"id", i},
                   {"name", name},
                   {"modlist_url", "http://203.0.113." + std::to_string(i % 250) + ":8080/mods/modList.xml"},
                   {"players", next() % 16},
                   {"max_players", 16},
                   {"version", "1.4.0.0"}};
        const char* map = maps[next() % 6];
        if (*map != '\0')
            entry["map"] = map;
        directory.push_back(std::move(entry));
    }
    return directory;
}

// Resident memory of this process in MB (Linux; 0 elsewhere).
double resident_mb(const char* field = "VmRSS:")
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The plain approach: all cards destroyed and the matching ones built anew at every render, in a
// fresh area that then replaces the old one (the quick way to rebuild in Qt).
class RebuildingList : public QWidget {
public:
    RebuildingList(QWidget* frame, const tillmesh::Settings& cfg)
        : QWidget(frame), unknown_map_(t(cfg, "unknown_map")), pick_text_(t(cfg, "select_server"))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(15, 15, 15, 15);
        search_ = new QLineEdit(this);
        layout->addWidget(search_);
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        layout->addWidget(scroll_, 1);
        auto* frame_layout = new QVBoxLayout(frame);
        frame_layout->setContentsMargins(0, 0, 0, 0);
        frame_layout->addWidget(this);
        QObject::connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { render(text); });
    }
    void set_serverlist(std::shared_ptr<const Json> directory)
    {
        directory_ = std::move(directory);
        render(search_->text());
    }
    QLineEdit* search_field() const { return search_; }

private:
    void render(const QString& filter_text)
    {
        if (directory_ == nullptr)
            return;
        auto* content = new QFrame;
        auto* content_layout = new QVBoxLayout(content);
        content_layout->setContentsMargins(10, 10, 10, 10);
        content_layout->setSpacing(20);
        const QString filter = tillmesh::search_lower(filter_text);
        int shown = 0;
        for (std::size_t i = 0; i < directory_->size(); ++i) {
            const Json& entry = (*directory_)[i];
            const QString name = QString::fromStdString(entry.value("name", std::string()));
            if (!filter.isEmpty() && !tillmesh::search_lower(name).contains(filter)
                && !tillmesh::search_lower(tillmesh::id_text(entry)).contains(filter))
                continue;
            const QString map = QString::fromStdString(entry.value("map", std::string()));
            auto* card = new tillmesh::ServerCard(pick_text_, content);
            card->show_entry(i, name, u"🗺 "_s + (map.isEmpty() ? unknown_map_ : map));
            content_layout->addWidget(card);
            ++shown;
        }
        if (shown == 0)
            content_layout->addWidget(new QLabel(u"🔍 Keine Treffer"_s, content));
        content_layout->addStretch(1);
        scroll_->setWidget(content); // destroys the old area with all its cards
    }

    std::shared_ptr<const Json> directory_;
    QString unknown_map_;
    QString pick_text_;
    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

QStringList keystrokes()
{
    const QString word = u"Agrar Team 1"_s;
    QStringList texts;
    for (qsizetype i = 1; i <= word.size(); ++i)
        texts.append(word.left(i));
    for (qsizetype i = word.size() - 1; i >= 0; --i)
        texts.append(word.left(i));
    return texts;
}

// Lets the page finish what a change started: layout, deferred deletes, and one paint.
void settle(QWidget& window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    window.repaint();
}

template <typename Page>
int measure(Page* page, QWidget& window, std::shared_ptr<const Json> directory, int count, const char* mode)
{
    window.show();
    settle(window);
    const double before_mb = resident_mb();
    QElapsedTimer timer;
    timer.start();
    page->set_serverlist(std::move(directory));
    settle(window);
    const double shown_ms = double(timer.nsecsElapsed()) / 1e6;
    const double after_mb = resident_mb();

    std::vector<double> keystroke_ms;
    const int rounds = count > 20000 && std::strcmp(mode, "plain") == 0 ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& text : keystrokes()) {
            timer.restart();
            page->search_field()->setText(text);
            settle(window);
            keystroke_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(keystroke_ms.begin(), keystroke_ms.end());
    std::printf("%-6s entries %7d  shown after arrival %9.1f ms  resident %7.1f MB (directory parsed: %7.1f MB, "
                "peak %7.1f MB)  keystroke median %8.2f ms  worst %8.2f ms  (%zu keystrokes)\n",
                mode, count, shown_ms, after_mb, before_mb, resident_mb("VmHWM:"),
                keystroke_ms[keystroke_ms.size() / 2], keystroke_ms.back(), keystroke_ms.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tillmesh::apply_dark_theme(app); // the window's look: its style sheet applies to every card
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const char* mode = argc > 2 ? argv[2] : "page";
    auto directory = std::make_shared<const Json>(make_directory(count));
    tillmesh::Settings cfg;
    tillmesh::DummyGUI logbox;
    tillmesh::PageContext ctx{cfg, logbox, [] {}, [](const QString&) {}, [] {}, {}};

    QWidget window;
    window.resize(1065, 670); // the main area of the 1300 by 700 window
    if (std::strcmp(mode, "plain") == 0)
        return measure(new RebuildingList(&window, cfg), window, std::move(directory), count, mode);
    return measure(new tillmesh::ServerListPage(&window, ctx), window, std::move(directory), count, mode);
}
