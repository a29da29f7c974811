/*
 * Builds the widgets of a server card once and refills them for each entry the list puts on it:
 * show_entry() swaps the texts and the stored index together, so a click reports the entry the
 * user sees.
 */
#include "ui/server_card.h"

#include "ui/page_look.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QLabel* card_label(QWidget* parent, const QString& object_name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText); // directory texts are shown as they are, never as markup
    label->setContentsMargins(15, 0, 0, 0);
    // Ignored lets the layout make the label narrower than its text, so a long name cannot widen
    // the card.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

ServerCard::ServerCard(const QString& pick_text, QWidget* parent) : QFrame(parent)
{
    setObjectName(u"server_card"_s);
    set_frame_depth(this, CARD_DEPTH);
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(0, 0, 15, 0);
    card->setSpacing(0);
    name_ = card_label(this, u"server_name"_s);
    name_->setFont(bold_arial(18));
    name_->setContentsMargins(15, 10, 0, 0);
    card->addWidget(name_);
    map_ = card_label(this, u"server_map"_s);
    card->addWidget(map_);
    card->addSpacing(10);
    pick_ = new QPushButton(pick_text, this);
    pick_->setObjectName(u"select_server_button"_s);
    card->addWidget(pick_, 0, Qt::AlignRight);
    card->addSpacing(10);
    // The index is read at the click, not captured here, since a reused card changes its entry
    // after this connection is made.
    connect(pick_, &QPushButton::clicked, this, [this] { Q_EMIT picked(entry_index_); });
}

void ServerCard::show_entry(std::size_t entry_index, const QString& name, const QString& map_line)
{
    entry_index_ = entry_index;
    name_->setText(name);
    map_->setText(map_line);
    // Every button reads the same; a screen reader also says which server it picks.
    pick_->setAccessibleDescription(name);
}

} // namespace tillmesh
