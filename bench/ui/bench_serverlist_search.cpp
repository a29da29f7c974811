// One keystroke in the server list search on a large directory: the page's render, which keeps
// the cards built once and only shows or hides them, against the plain approach of destroying
// every card and building the matching ones anew, in the same run and on the same cards.
// Each keystroke is timed from the text change until the page has been laid out and painted.

#include "core/seam.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "ui/page_context.h"
#include "ui/server_search.h"
#include "ui/serverlist_page.h"
#if __has_include("ui/theme.h")
#include "ui/theme.h"
#define TILLMESH_BENCH_THEME 1
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using tillmesh::Json;

namespace {

// A directory of `count` servers with names made from a few words, so that short filters match
// many entries and longer ones few.
Json make_directory(int count)
{
    const char* first[] = {"Agrar", "Farm", "Hof", "Landwirt", "Mühlen", "Ernte", "Traktor", "Weizen"};
    const char* second[] = {"Team", "Nord", "Süd", "Gemeinschaft", "Freunde", "Profis", "Zentrale"};
    const char* maps[] = {"Riverbend Springs", "Hutan Pantai", "Zielonka", ""};
    Json directory = Json::array();
    unsigned state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
    for (int i = 0; i < count; ++i) {
        std::string name = std::string(first[next() % 8]) + " " + second[next() % 7] + " " + std::to_string(i);
        directory.push_back(Json{{"id", i},
                                 {"name", name},
                                 {"map", maps[next() % 4]},
                                 {"modlist_url", "http://127.0.0.1:1/" + std::to_string(i) + ".xml"}});
    }
    return directory;
}

// The plain approach: the same cards in the same kind of area, all destroyed and the matching ones
// built anew at every render, as the page's description reads. The new cards are built in a fresh,
// not yet shown area that then replaces the old one, the quick way to rebuild in Qt.
class RebuildingList : public QWidget {
public:
    RebuildingList(QWidget* frame, const tillmesh::Settings& cfg, Json directory)
        : QWidget(frame), directory_(std::move(directory)), unknown_map_(t(cfg, "unknown_map")),
          pick_text_(t(cfg, "select_server"))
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
        render({});
    }
    QLineEdit* search_field() const { return search_; }

private:
    void render(const QString& filter_text)
    {
        auto* content = new QFrame;
        auto* content_layout = new QVBoxLayout(content);
        content_layout->setContentsMargins(10, 10, 10, 10);
        content_layout->setSpacing(20);
        const QString filter = tillmesh::search_lower(filter_text);
        int shown = 0;
        for (const Json& entry : directory_) {
            const auto name = entry.find("name");
            const QString name_text = name != entry.end() && name->is_string()
                                          ? QString::fromStdString(name->get<std::string>()) : QString();
            if (!filter.isEmpty() && !tillmesh::search_lower(name_text).contains(filter)
                && !tillmesh::search_lower(tillmesh::id_text(entry)).contains(filter))
                continue;
            if (QFrame* card = tillmesh::make_server_card(entry, unknown_map_, pick_text_, content)) {
                content_layout->addWidget(card);
                ++shown;
            }
        }
        if (shown == 0)
            content_layout->addWidget(new QLabel(u"🔍 Keine Treffer"_s, content));
        content_layout->addStretch(1);
        scroll_->setWidget(content); // destroys the old area with all its cards
    }

    Json directory_;
    QString unknown_map_;
    QString pick_text_;
    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

// The texts of one round: typing "agrar team 1" letter by letter, then erasing it again.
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

// Lets the page finish what the keystroke started: layout, deferred deletes, and one paint.
void settle(QWidget& window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    window.repaint();
}

struct Figures {
    double construct_ms = 0; // building the widgets, before the window is shown
    double build_ms = 0;     // until the first paint
    std::vector<double> keystroke_ms;
    double median() const
    {
        std::vector<double> sorted = keystroke_ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const { return *std::max_element(keystroke_ms.begin(), keystroke_ms.end()); }
    double mean() const
    {
        double sum = 0;
        for (double v : keystroke_ms)
            sum += v;
        return sum / double(keystroke_ms.size());
    }
};

template <typename Page, typename Make>
Figures measure(Make make, int rounds)
{
    Figures figures;
    QWidget window;
    window.resize(1065, 670);
    QElapsedTimer timer;
    timer.start();
    Page* page = make(&window);
    figures.construct_ms = double(timer.nsecsElapsed()) / 1e6;
    window.show();
    settle(window);
    figures.build_ms = double(timer.nsecsElapsed()) / 1e6;
    const QStringList texts = keystrokes();
    for (int round = 0; round < rounds; ++round) {
        for (const QString& text : texts) {
            timer.restart();
            page->search_field()->setText(text);
            settle(window);
            figures.keystroke_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
#ifdef TILLMESH_BENCH_THEME
    if (qEnvironmentVariableIsEmpty("BENCH_NO_THEME"))
        tillmesh::apply_dark_theme(app); // the window's look: its style sheet applies to every card
#endif
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int rounds = 3;
    const Json directory = make_directory(count);
    tillmesh::Settings cfg;
    tillmesh::DummyGUI logbox;
    tillmesh::PageContext ctx{cfg, logbox, [] {}, [](const QString&) {}, [] {}};

    const Figures rebuilt = measure<RebuildingList>(
        [&](QWidget* frame) { return new RebuildingList(frame, cfg, directory); }, rounds);
    const Figures page = measure<tillmesh::ServerListPage>(
        [&](QWidget* frame) { return new tillmesh::ServerListPage(frame, ctx, directory); }, rounds);

    std::printf("server list search, %d entries, %zu keystrokes (typing and erasing \"Agrar Team 1\", %d rounds)\n",
                count, page.keystroke_ms.size(), rounds);
    std::printf("%-28s %12s %10s %10s %10s %10s\n", "", "widgets ms", "shown ms", "median ms", "mean ms",
                "worst ms");
    for (const auto& [label, f] : {std::pair<const char*, const Figures&>{"rebuild every card (plain)", rebuilt},
                                   std::pair<const char*, const Figures&>{"page (show/hide)", page}})
        std::printf("%-28s %12.1f %10.1f %10.2f %10.2f %10.2f\n", label, f.construct_ms, f.build_ms, f.median(),
                    f.mean(), f.worst());
    std::printf("ratio plain/page per keystroke: median %.1fx, mean %.1fx, worst %.1fx\n",
                rebuilt.median() / page.median(), rebuilt.mean() / page.mean(), rebuilt.worst() / page.worst());
    return 0;
}
