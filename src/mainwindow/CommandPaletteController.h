#pragma once

// The state of the command palette without its widgets: the query, the row
// list built from the three searches (notes, password entries, commands), the
// highlighted row, the keys that move it and what choosing a row does.
//
// The row list is rebuilt when the query changes and when something it shows
// changes (the vault, the gate, focus mode, the account, the appearance),
// never at the moment a row is run: Return runs the rows as last shown. The
// palette is shown while UIState::showPalette is true; each showing starts
// with an empty query and the first row highlighted. Main thread only.

#include "app/ui/Theme.h"
#include "mainwindow/PaletteCommand.h"
#include "vault/Note.h"
#include "vault/PasswordEntry.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace pellum {

class CommandPaletteHost;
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
    void runHighlighted();

    // Hides the palette and empties the query.
    void close();

Q_SIGNALS:
    void queryChanged();
    void highlightedChanged();
    void rowsChanged();
    void shownChanged();

private:
    friend struct TestAccess;

    // The note and password searches for the current state.
    std::vector<Note> matchingNotes();
    std::vector<PasswordEntry> matchingPasswords();
    // Builds the row list anew from the current state.
    void refresh();

    void followShowPalette();
    void attachVault();
    void changedOutside();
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
    qsizetype noteRows_ = 0;
    qsizetype passwordRows_ = 0;
};

} // namespace pellum
