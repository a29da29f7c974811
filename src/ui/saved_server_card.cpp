#include "ui/saved_server_card.h"

#include "ui/page_look.h"
#include "ui/qt_seam.h"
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
    label->setTextFormat(Qt::PlainText); // feed texts are shown as they are, never as markup
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

SavedServerCard::SavedServerCard(const QString& pick_text, const QString& remove_text, QWidget* parent) : QFrame(parent)
{
    setObjectName(u"saved_server_card"_s);
    // The cards stand on the page itself (depth 2), so they take the panel's shade.
    set_frame_depth(this, PANEL_DEPTH);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(15, 10, 15, 10);
    row->setSpacing(10);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    name_ = card_label(this, u"saved_server_name"_s);
    name_->setFont(bold_arial(16));
    lines->addWidget(name_);
    facts_ = card_label(this, u"saved_server_facts"_s);
    lines->addWidget(facts_);
    state_ = card_label(this, u"saved_server_state"_s);
    lines->addWidget(state_);
    row->addLayout(lines, 1);
    pick_ = new QPushButton(pick_text, this);
    pick_->setObjectName(u"saved_select_button"_s);
    row->addWidget(pick_, 0, Qt::AlignVCenter);
    remove_ = new QPushButton(remove_text, this);
    remove_->setObjectName(u"saved_remove_button"_s);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    connect(pick_, &QPushButton::clicked, this, [this] { Q_EMIT picked(); });
    connect(remove_, &QPushButton::clicked, this, [this] { Q_EMIT remove_asked(); });
}

void SavedServerCard::show_texts(const SavedCardTexts& texts)
{
    name_->setText(texts.name);
    name_->setToolTip(texts.name);
    // An empty line keeps its place, so that a card does not change its height when its feed comes.
    facts_->setText(texts.facts);
    state_->setText(texts.state);
    if (texts.offline != offline_) { // a new palette restyles the label: only when it changes
        const QString colour = texts.offline ? u"gray"_s : QString::fromLatin1(TEXT_COLOR);
        for (QLabel* label : {name_, facts_, state_})
            set_text_color(label, colour);
        offline_ = texts.offline;
    }
    // Every button reads the same; a screen reader also says which server it concerns.
    pick_->setAccessibleDescription(texts.name);
    remove_->setAccessibleDescription(texts.name);
}

} // namespace tillmesh
