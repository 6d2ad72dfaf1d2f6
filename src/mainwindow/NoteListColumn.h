#pragma once

// The middle column for the note scopes: the scope's title and note count,
// the sort button (scope order or title order), the search field and the
// note cards. A click opens the note; a card can be dragged onto a
// notebook of the sidebar; its menu pins, unpins or trashes the note.

#include "app/ui/Theme.h"
#include "vault/DateTexts.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QMimeData;

namespace pellum {

class AppModel;
class NoteListCardView;
class NoteListFeed;
class SearchField;
class StyledButton;
class UIState;
class Vault;
struct Note;

class NoteListColumn : public QWidget {
    Q_OBJECT
public:
    NoteListColumn(AppModel &app, UIState &ui, QWidget *parent = nullptr, DateContext context = DateContext::system());
    ~NoteListColumn() override;

    void setDateContext(DateContext context);

    bool sortByTitle() const { return sortByTitle_; }
    void setSearch(const QString &text);

    SearchField *searchField() const { return search_; }
    // What lists the notes: rows over the open vault's list, the search.
    NoteListFeed *feed() const { return feed_; }
    // Lets go of every row and of the scope's order (the vault locks): the
    // list is empty until the column lists again.
    void dropNotes();
    NoteListCardView *cards() const { return cards_; }

    // The data a dragged row carries.
    static QMimeData *dragData(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct MainWindowTestAccess;

    QString titleText() const;
    QString countText() const;
    // The empty-list text, or empty while notes are listed.
    QString emptyText() const;
    QString search() const;
    std::vector<QString> listedIDs() const;
    // The row's actions, as a click and the context menu run them.
    void openNote(const QString &id);
    // The menu of a row: "Sabitle" or "Sabitlemeyi kaldır", then "Çöp kutusuna taşı".
    QMenu *makeRowMenu(const QString &id, QWidget *parent);

    void refresh();
    // The header, the count and the empty text after the rows changed.
    void showRows();
    void applyAppearance();
    void startDrag(const QString &id);

    AppModel &app_;
    UIState &ui_;
    DateContext context_;
    bool sortByTitle_ = false;
    std::optional<Appearance> appliedAppearance_;

    QLabel *title_ = nullptr;
    QLabel *count_ = nullptr;
    StyledButton *sort_ = nullptr;
    SearchField *search_ = nullptr;
    NoteListCardView *cards_ = nullptr;
    NoteListFeed *feed_ = nullptr;
    QLabel *empty_ = nullptr;
    QPoint pressAt_;
    std::optional<QString> pressedID_;
};

} // namespace pellum
