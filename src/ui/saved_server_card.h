#pragma once

// The card of one of the player's own servers: its name, a line of facts from its feed (map,
// players, mods), a line of its state (readiness, "⏳" while the feed is coming, offline), and the
// pick and remove buttons.

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace tillmesh {

// What a card shows; an empty line is left out.
struct SavedCardTexts {
    QString name;
    QString facts;
    QString state;
    bool offline = false; // greyed
};

class SavedServerCard : public QFrame {
    Q_OBJECT

public:
    SavedServerCard(const QString& pick_text, const QString& remove_text, QWidget* parent);

    void show_texts(const SavedCardTexts& texts);

    QLabel* name_label() const { return name_; }
    QLabel* facts_label() const { return facts_; }
    QLabel* state_label() const { return state_; }
    QPushButton* pick_button() const { return pick_; }
    QPushButton* remove_button() const { return remove_; }
    bool offline() const { return offline_; }

Q_SIGNALS:
    void picked();
    void remove_asked();

private:
    QLabel* name_ = nullptr;
    QLabel* facts_ = nullptr;
    QLabel* state_ = nullptr;
    QPushButton* pick_ = nullptr;
    QPushButton* remove_ = nullptr;
    bool offline_ = false;
};

} // namespace tillmesh
