#pragma once

// A scrollable column of equal cards of which only those on screen exist as widgets. The scroll
// bar covers every row; while it moves, the cards that leave the screen are bound to the rows that
// come into it. A card that holds the keyboard focus keeps its row until the focus leaves it, and
// Tab and Backtab walk on from card to card, scrolling as they go.

#include <QAbstractScrollArea>

#include <functional>
#include <vector>

namespace tillmesh {

class CardListView : public QAbstractScrollArea {
    Q_OBJECT

public:
    using MakeCard = std::function<QWidget*(QWidget* parent)>;
    using BindCard = std::function<void(QWidget* card, int row)>;

    // `make_card` builds an empty card (called for each card the screen needs); `bind_card` shows
    // row `row` on a card.
    CardListView(MakeCard make_card, BindCard bind_card, QWidget* parent = nullptr);

    // Sets the number of rows, scrolls to the top and binds the cards on screen anew.
    void set_row_count(int rows);
    int row_count() const { return rows_; }

    // Binds every card on screen again (the rows' content changed).
    void rebind();

    // The card showing `row`, or nullptr when that row is not on screen.
    QWidget* card_of_row(int row) const;
    // The row a card shows, or -1.
    int row_of_card(const QWidget* card) const;
    // The cards that exist (on screen or holding the focus), with their rows, top to bottom.
    std::vector<std::pair<int, QWidget*>> cards_on_screen() const;

    // Scrolls as little as needed for `row` to stand fully on screen.
    void ensure_row_visible(int row);

    // Space around the column and between cards, in pixels. The first card starts at the top
    // edge, so that it stands as close below whatever is above the list as the page spaces rows.
    static constexpr int TOP_MARGIN = 0;
    static constexpr int MARGIN = 10; // left, right and below the last card
    static constexpr int SPACING = 20;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Slot {
        QWidget* card = nullptr;
        int row = -1; // -1: free
    };

    int card_height();
    int pitch() { return card_height() + SPACING; }
    void update_range();
    void lay_out(bool rebind_all);
    void place_cards(bool rebind_all);
    int focused_slot() const;
    // The widget of a card that Tab stops at (its button), or nullptr.
    static QWidget* focus_target(QWidget* card);
    void on_focus_changed(QWidget* now);

    MakeCard make_card_;
    BindCard bind_card_;
    std::vector<Slot> slots_;
    int rows_ = 0;
    int card_height_ = -1;
    bool laying_out_ = false; // hiding a card moves the focus, which asks for a layout again
};

} // namespace tillmesh
