#pragma once

// What the note list column lists, kept in its card model without a copy
// of any note: the rows are positions in the open vault's list. The
// scope's notes in their order are worked out when the scope, the order or
// the vault change; after that each change of the vault moves, inserts,
// removes or redraws the rows it touches. A search runs on the job pool
// over the vault's folded texts as they were when it started: the newest
// search wins, an older one stops where it is, and its result replaces the
// rows by removing and inserting rows. Main thread only.

#include "app/model/NoteScope.h"
#include "vault/DateTexts.h"
#include "vault/SearchQuery.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

namespace pellum {

class LatestSearch;
class NoteCardModel;
class Vault;
struct Note;

class NoteListFeed : public QObject {
    Q_OBJECT
public:
    using Position = std::uint32_t;

    // The model must outlive the feed.
    explicit NoteListFeed(NoteCardModel &model, QObject *parent = nullptr);
    ~NoteListFeed() override;

    // Lists the scope of the vault (none: nothing), by date or by title.
    void show(Vault *vault, const NoteScope &scope, bool sortByTitle, const DateContext &today);
    // The search text as typed; the rows follow once the search ran.
    void setSearch(const QString &text);
    // Lets go of all it holds of the vault: the rows, the scope's order and
    // a search under way. The next show() lists again.
    void drop();

    // Whether a search runs whose result the rows do not show yet.
    bool searching() const;
    // The search text the rows answer (as typed).
    const QString &shownSearch() const { return shownSearch_; }

Q_SIGNALS:
    // The rows changed, or the search they answer.
    void rowsChanged();

private:
    friend struct MainWindowTestAccess;

    void watch(Vault *vault);
    void rebuild();
    // Shows the scope's notes, or starts the search over them.
    void follow();
    void startSearch();

    void noteUpdated(qsizetype position);
    void notesAppended(qsizetype first, qsizetype count);
    // One note's place in the scope's order and in the rows after a change.
    void place(Position position, bool wasListed);
    bool before(Position a, Position b) const;
    bool matchesSearch(Position position) const;

    NoteCardModel &model_;
    QPointer<Vault> vault_;
    std::vector<QMetaObject::Connection> connections_;
    NoteScope scope_;
    bool byTitle_ = false;
    DateContext today_;
    QString search_; // as typed
    QString shownSearch_;
    SearchQuery query_ { QString() };
    // The scope's notes in the list's order.
    std::vector<Position> scoped_;
    LatestSearch *searching_ = nullptr;
};

} // namespace pellum
