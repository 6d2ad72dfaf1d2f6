#pragma once

// The state of the command palette without its widgets: the query, the row
// list built from the three searches (notes, password entries, commands), the
// highlighted row, the keys that move it and what choosing a row does.
//
// The row list is rebuilt when the query changes and when something it shows
// changes (the vault, the gate, focus mode, the account, the appearance),
// never at the moment a row is run: Return runs the rows as last shown. The
// palette is shown while UIState::showPalette is true; each showing starts
// with an empty query and the first row highlighted.
//
// The notes of a query are searched on the job pool, over the vault's
// folded texts as they are when the search starts: the rows come at once
// with the notes found last that still hold the query, and again once the
// search is over; a newer query, a change of the notes or the palette
// closing stops the search under way (Return waits for it, see
// runHighlighted()). The passwords and the commands are
// matched at once. Main thread only.

#include "app/ui/Theme.h"
#include "mainwindow/PaletteCommand.h"
#include "vault/Note.h"
#include "vault/PasswordEntry.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace pellum {

class CommandPaletteHost;
class LatestSearch;
class UIState;
class Vault;

class CommandPaletteController : public QObject {
    Q_OBJECT

public:
    struct Row {
        enum class Kind { note, password, command };
        Kind kind = Kind::command;
        Note note; // for a note row
        PasswordEntry entry; // for a password row; carries no secret
        PaletteCommand command; // for a command row

        // "n", "p" or "c" followed by the item's id.
        QString id() const;
    };

    static constexpr std::size_t kNotesForEmptyQuery = 3;
    static constexpr std::size_t kNotesForQuery = 8;
    static constexpr std::size_t kPasswords = 4;

    // Both must outlive the controller.
    CommandPaletteController(UIState &ui, CommandPaletteHost &host, QObject *parent = nullptr);
    ~CommandPaletteController() override;

    UIState &ui() const { return ui_; }
    CommandPaletteHost &host() const { return host_; }

    // True while the palette is shown (UIState::showPalette).
    bool isShown() const { return shown_; }

    const QString &query() const { return query_; }
    // Any change of the text (a trailing space too) highlights the first row.
    void setQuery(const QString &text);
    // The query trimmed of spaces and tabs at both ends.
    QString normalizedQuery() const;

    int highlighted() const { return highlighted_; }
    // The pointer entered the row at the index.
    void setHighlighted(int index);
    void moveDown();
    void moveUp();

    // The appearance the palette is drawn in: the theme command reads it.
    Appearance appearance() const { return appearance_; }
    void setAppearance(Appearance appearance);

    // The rows as last built: notes, then password entries, then commands.
    const std::vector<Row> &rows() const { return rows_; }

    // The command search for the current state.
    std::vector<PaletteCommand> matchingCommands() const;

    // Carries out the row at the index of the given list; an index outside
    // the list does nothing and the palette stays open. A note or password
    // row selects the item and closes the palette; a command row closes the
    // palette first and then runs the command.
    void run(const std::vector<Row> &rows, int index);
    // Return in the search field: the highlighted row of the rows shown.
    // While the query's notes are being searched, Return is held until they
    // are in and then runs the highlighted row of the rows then shown; a
    // change of the query or the palette closing lets it go.
    void runHighlighted();

    // Hides the palette and empties the query.
    void close();

    // Whether the notes of the query are being searched: the rows do not
    // hold all of them yet.
    bool searchingNotes() const;

Q_SIGNALS:
    void queryChanged();
    void highlightedChanged();
    void rowsChanged();
    void shownChanged();

private:
    friend struct MainWindowTestAccess;

    // The note and password searches for the current state.
    std::vector<Note> matchingNotes();
    std::vector<PasswordEntry> matchingPasswords();
    // Builds the row list anew from the current state.
    void refresh();

    void followShowPalette();
    void attachVault();
    void changedOutside();
    void notesChangedOutside();
    // The notes found last that still hold the query, as they are now.
    std::vector<Note> foundStillMatching(const QString &query) const;
    void startNoteSearch(const QString &query);
    void notesFound(std::vector<std::uint32_t> positions);
    void forgetFoundNotes();
    void setHighlightedValue(int index);

    UIState &ui_;
    CommandPaletteHost &host_;
    QPointer<Vault> vault_;
    QMetaObject::Connection notesConnection_;
    QMetaObject::Connection passwordsConnection_;
    bool attached_ = false;
    bool shown_ = false;
    bool stale_ = true;
    QString query_;
    int highlighted_ = 0;
    Appearance appearance_ = Appearance::light;
    std::vector<Row> rows_;
    // The notes the search found last, for the query they answer, and
    // whether the vault's notes changed since it started.
    LatestSearch *noteSearch_;
    QString searchingFor_;
    quint64 notesEpoch_ = 0;
    quint64 searchEpoch_ = 0;
    QString foundFor_;
    std::vector<Note> found_;
    quint64 foundEpoch_ = 0;
    bool returnHeld_ = false;
    // The order of the active notes, made once per change of the notes.
    struct OrderKeys;
    std::shared_ptr<const OrderKeys> orderKeys_;
    qsizetype noteRows_ = 0;
    qsizetype passwordRows_ = 0;
};

} // namespace pellum
