#include "ui/card_list_view.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace tillmesh {

CardListView::CardListView(MakeCard make_card, BindCard bind_card, QWidget* parent)
    : QAbstractScrollArea(parent), make_card_(std::move(make_card)), bind_card_(std::move(bind_card))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { on_focus_changed(now); });
}

int CardListView::card_height()
{
    if (card_height_ < 0) {
        // All cards are alike: a card polished with the window's style and showing the first row
        // gives the height (an empty label may be lower than one with text). Without rows the
        // figure is not kept.
        if (slots_.empty())
            slots_.push_back({make_card_(viewport()), -1});
        QWidget* card = slots_.front().card;
        const int bound = slots_.front().row;
        if (rows_ > 0)
            bind_card_(card, 0);
        card->ensurePolished();
        const int height = std::max(1, card->sizeHint().height());
        if (bound < 0)
            card->hide();
        else if (bound != 0 && rows_ > 0)
            bind_card_(card, bound); // back to the row it shows
        if (rows_ == 0)
            return height;
        card_height_ = height;
    }
    return card_height_;
}

void CardListView::set_row_count(int rows)
{
    rows_ = std::max(0, rows);
    for (Slot& slot : slots_)
        slot.row = -1;
    update_range();
    verticalScrollBar()->setValue(0);
    lay_out(true);
}

void CardListView::rebind()
{
    lay_out(true);
}

QWidget* CardListView::card_of_row(int row) const
{
    for (const Slot& slot : slots_) {
        if (slot.row == row && row >= 0)
            return slot.card;
    }
    return nullptr;
}

int CardListView::row_of_card(const QWidget* card) const
{
    for (const Slot& slot : slots_) {
        if (slot.card == card)
            return slot.row;
    }
    return -1;
}

std::vector<std::pair<int, QWidget*>> CardListView::cards_on_screen() const
{
    std::vector<std::pair<int, QWidget*>> cards;
    for (const Slot& slot : slots_) {
        if (slot.row >= 0)
            cards.emplace_back(slot.row, slot.card);
    }
    std::sort(cards.begin(), cards.end());
    return cards;
}

void CardListView::update_range()
{
    const int content = rows_ == 0 ? 0 : TOP_MARGIN + rows_ * pitch() - SPACING + MARGIN;
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, content - height));
    bar->setPageStep(std::max(1, height));
    bar->setSingleStep(std::max(1, pitch() / 4));
}

int CardListView::focused_slot() const
{
    const QWidget* focus = QApplication::focusWidget();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].row >= 0 && focus != nullptr && slots_[i].card->isAncestorOf(focus))
            return int(i);
    }
    return -1;
}

void CardListView::lay_out(bool rebind_all)
{
    if (laying_out_)
        return;
    // Hiding a card may move the focus to another card, which scrolls it into view: then the
    // cards are placed again for the new position.
    for (int pass = 0; pass < 3; ++pass) {
        const int top = verticalScrollBar()->value();
        laying_out_ = true;
        place_cards(rebind_all && pass == 0);
        laying_out_ = false;
        if (verticalScrollBar()->value() == top)
            return;
    }
}

void CardListView::place_cards(bool rebind_all)
{
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int step = pitch();
    int first = 0;
    int last = -1;
    if (rows_ > 0) {
        // Row r covers TOP_MARGIN + r * step up to card_height() below that.
        first = std::clamp((top - TOP_MARGIN + SPACING) / step, 0, rows_ - 1);
        last = std::clamp((top + height - TOP_MARGIN - 1) / step, first, rows_ - 1);
    }

    // Cards whose row is still on screen keep it; so does the card that holds the focus.
    const int focused = focused_slot();
    std::vector<bool> row_taken(std::size_t(std::max(0, last - first + 1)), false);
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        const bool on_screen = slot.row >= first && slot.row <= last;
        if (on_screen)
            row_taken[std::size_t(slot.row - first)] = true;
        else if (int(i) != focused || slot.row >= rows_)
            slot.row = -1;
        if (slot.row < 0)
            free.push_back(i);
    }
    std::vector<std::size_t> fresh;
    for (int row = first; row <= last; ++row) {
        if (row_taken[std::size_t(row - first)])
            continue;
        std::size_t index = 0;
        if (!free.empty()) {
            index = free.front();
            free.erase(free.begin());
        } else {
            index = slots_.size();
            slots_.push_back({make_card_(viewport()), -1});
        }
        slots_[index].row = row;
        fresh.push_back(index);
    }

    const int width = std::max(0, viewport()->width() - 2 * MARGIN);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.row < 0) {
            slot.card->hide();
            continue;
        }
        if (rebind_all || std::find(fresh.begin(), fresh.end(), i) != fresh.end())
            bind_card_(slot.card, slot.row);
        slot.card->setGeometry(MARGIN, TOP_MARGIN + slot.row * step - top, width, card_height());
        slot.card->show();
    }

    // Tab goes from the list to its cards in row order, whichever card shows which row.
    QWidget* previous = this;
    for (const auto& [row, card] : cards_on_screen()) {
        if (QWidget* target = focus_target(card)) {
            QWidget::setTabOrder(previous, target);
            previous = target;
        }
    }
}

QWidget* CardListView::focus_target(QWidget* card)
{
    for (QWidget* child : card->findChildren<QWidget*>()) {
        if (child->focusPolicy() & Qt::TabFocus)
            return child;
    }
    return (card->focusPolicy() & Qt::TabFocus) ? card : nullptr;
}

void CardListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    update_range();
    lay_out(false);
}

void CardListView::scrollContentsBy(int, int)
{
    lay_out(false);
}

bool CardListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        card_height_ = -1;
        update_range();
        lay_out(false);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool CardListView::focusNextPrevChild(bool next)
{
    // Tab from a card's last focusable widget goes to the next row's card, even when that row is
    // not on screen yet; Backtab likewise to the previous one.
    const int slot = focused_slot();
    if (slot >= 0) {
        QWidget* focus = QApplication::focusWidget();
        QWidget* card = slots_[std::size_t(slot)].card;
        const int row = slots_[std::size_t(slot)].row;
        QWidget* candidate = next ? focus->nextInFocusChain() : focus->previousInFocusChain();
        const bool leaves_card = candidate == nullptr || !card->isAncestorOf(candidate);
        const int target = next ? row + 1 : row - 1;
        if (leaves_card && target >= 0 && target < rows_) {
            ensure_row_visible(target);
            if (QWidget* first = card_of_row(target) != nullptr ? focus_target(card_of_row(target)) : nullptr) {
                first->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void CardListView::on_focus_changed(QWidget* now)
{
    if (now == nullptr)
        return;
    for (const Slot& slot : slots_) {
        if (slot.row >= 0 && slot.card->isAncestorOf(now)) {
            ensure_row_visible(slot.row);
            return;
        }
    }
    // The focus left a card that is off screen: it may go back to its pool now.
    lay_out(false);
}

void CardListView::ensure_row_visible(int row)
{
    if (row < 0 || row >= rows_)
        return;
    const int step = pitch();
    const int card_top = TOP_MARGIN + row * step;
    const int card_bottom = card_top + card_height();
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    const int height = viewport()->height();
    if (card_top - TOP_MARGIN < top)
        bar->setValue(card_top - TOP_MARGIN);
    else if (card_bottom + MARGIN > top + height)
        bar->setValue(card_bottom + MARGIN - height);
}

} // namespace tillmesh
