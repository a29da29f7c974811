#pragma once

// The card of one server on the server list page: its name, its map line and the pick button.
// The list reuses a card for whichever entry scrolls into its place.

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace tillmesh {

class ServerCard : public QFrame {
    Q_OBJECT

public:
    // An empty card; `pick_text` is the button's text (the same on every card).
    ServerCard(const QString& pick_text, QWidget* parent);

    // Shows the entry at `entry_index` of the directory with its name and map line.
    void show_entry(std::size_t entry_index, const QString& name, const QString& map_line);
    std::size_t entry_index() const { return entry_index_; }

    QLabel* name_label() const { return name_; }
    QLabel* map_label() const { return map_; }
    QPushButton* pick_button() const { return pick_; }

Q_SIGNALS:
    // The pick button was pressed while the card showed the entry at `entry_index`.
    void picked(std::size_t entry_index);

private:
    QLabel* name_ = nullptr;
    QLabel* map_ = nullptr;
    QPushButton* pick_ = nullptr;
    std::size_t entry_index_ = 0;
};

} // namespace tillmesh
