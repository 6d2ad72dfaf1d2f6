/*
 * Gives tests a way to the private members of the main window's classes without widening those
 * classes' own interfaces. Every accessor takes the object under test, passes it through in() from
 * TestObjectAccess and then reads a member or calls a method on the result. The concept on the
 * parameter ties an accessor to one class, so the same name can serve several classes and the
 * argument's type picks the right one. Nothing is cached here: each call looks at the object as it
 * is at that moment.
 */
#pragma once

// What the tests look at inside the classes of src/mainwindow/ (see
// support/TestObject.h): each such class names MainWindowTestAccess its friend.

#include "support/TestObject.h"

#include <QString>
#include <QStringList>

#include <utility>

namespace pellum {

// Declarations are enough, because the accessors are templates whose bodies are checked against a
// class when a test uses them. That test has to include the header with the full class.
class CommandPalette;
class CommandPaletteController;
class DetailColumn;
class MainWindowView;
class NoteListColumn;
class NoteListFeed;
class PaletteRowList;
class PasswordListColumn;
class ScopeRowButton;
class SharedListColumn;
class Sidebar;
class SyncRowWidget;
class TagChipButton;

// The return types follow a pattern worth keeping. "auto *" hands out a plain pointer to a part,
// which stays owned where it was. "const auto &" refers to the member itself and shows later
// changes to it. "decltype(auto)" passes on what the called method returns, reference or value,
// unchanged.
struct MainWindowTestAccess : TestObjectAccess {
    // CommandPalette
    static decltype(auto) controller(TestObject<CommandPalette> auto &&palette) { return in(palette).controller(); }
    // Shares its name with the accessor for PasswordListColumn further down; without the concepts
    // the two would be the same template declared twice.
    static auto *searchField(TestObject<CommandPalette> auto &&palette) { return in(palette).field_; }
    static auto *rowList(TestObject<CommandPalette> auto &&palette) { return in(palette).list_; }
    static auto *resultArea(TestObject<CommandPalette> auto &&palette) { return in(palette).scroll_; }
    static auto *panel(TestObject<CommandPalette> auto &&palette) { return in(palette).panel_; }

    // CommandPaletteController
    static qsizetype noteRowCount(TestObject<CommandPaletteController> auto &&controller)
    {
        // A copy: the number taken before a refresh stays as it was and can be compared with the
        // one after it.
        return in(controller).noteRows_;
    }
    static qsizetype passwordRowCount(TestObject<CommandPaletteController> auto &&controller)
    {
        return in(controller).passwordRows_;
    }
    static decltype(auto) matchingNotes(TestObject<CommandPaletteController> auto &&controller)
    {
        return in(controller).matchingNotes();
    }
    static decltype(auto) matchingPasswords(TestObject<CommandPaletteController> auto &&controller)
    {
        return in(controller).matchingPasswords();
    }
    // Makes the controller bring itself up to date now, so a test does not depend on when it would
    // do so by itself. Unlike the accessors around it, this one is there for its effect.
    static decltype(auto) refresh(TestObject<CommandPaletteController> auto &&controller)
    {
        return in(controller).refresh();
    }

    // DetailColumn
    static const auto &choice(TestObject<DetailColumn> auto &&column) { return in(column).choice_; }
    // data() takes the plain pointer out of the member that holds the view. The result does not
    // follow when the column shows another view, so ask again after a change of selection or
    // scope.
    static auto *view(TestObject<DetailColumn> auto &&column) { return in(column).view_.data(); }
    static auto *showColumnsButton(TestObject<DetailColumn> auto &&column) { return in(column).showColumns_; }

    // SharedListColumn
    static decltype(auto) countText(TestObject<SharedListColumn> auto &&column) { return in(column).countText(); }
    static auto *syncButton(TestObject<SharedListColumn> auto &&column) { return in(column).sync_; }

    // PasswordListColumn
    static auto *searchField(TestObject<PasswordListColumn> auto &&column) { return in(column).search_; }
    // One of three emptyText overloads; the others are for NoteListColumn and PaletteRowList.
    static decltype(auto) emptyText(TestObject<PasswordListColumn> auto &&column) { return in(column).emptyText(); }
    static auto *importButton(TestObject<PasswordListColumn> auto &&column) { return in(column).import_; }
    static auto *list(TestObject<PasswordListColumn> auto &&column) { return in(column).list_; }
    static auto *state(TestObject<PasswordListColumn> auto &&column) { return in(column).state_; }
    // Starts the column's own import step directly, without a click on the button that
    // importButton returns.
    static decltype(auto) importFromCSV(TestObject<PasswordListColumn> auto &&column)
    {
        return in(column).importFromCSV();
    }

    // MainWindowView
    static auto columns(TestObject<MainWindowView> auto &&view) { return in(view).columns_; }
    // The arguments are forwarded as they are, so their number and types are those of the private
    // method. A mismatch shows up as a compile error at the test that makes the call.
    static decltype(auto) setColumnsByUser(TestObject<MainWindowView> auto &&view, auto &&...args)
    {
        return in(view).setColumnsByUser(std::forward<decltype(args)>(args)...);
    }
    static auto *splitter(TestObject<MainWindowView> auto &&view) { return in(view).splitter_; }
    static auto *sidebar(TestObject<MainWindowView> auto &&view) { return in(view).sidebar_; }
    // Returned by value, so a test can keep the kind from before a scope change and compare it
    // with the new one. The pointer from middleColumn is no substitute for that, as it refers to
    // the widget itself.
    static auto middleKind(TestObject<MainWindowView> auto &&view) { return in(view).middleKind_; }
    static auto *middleColumn(TestObject<MainWindowView> auto &&view) { return in(view).middle_.data(); }
    static auto *detailColumn(TestObject<MainWindowView> auto &&view) { return in(view).detail_; }
    // This accessor and the two after it read the pointer held at the time of the call. Fetch it
    // again once the part has been opened or closed instead of keeping an earlier result.
    static auto *toast(TestObject<MainWindowView> auto &&view) { return in(view).toast_.data(); }
    static auto *palette(TestObject<MainWindowView> auto &&view) { return in(view).palette_.data(); }
    static auto *quickCapture(TestObject<MainWindowView> auto &&view) { return in(view).quickCapture_.data(); }
    static decltype(auto) sheet(TestObject<MainWindowView> auto &&view, auto &&...args)
    {
        return in(view).sheet(std::forward<decltype(args)>(args)...);
    }

    // NoteListColumn
    static decltype(auto) titleText(TestObject<NoteListColumn> auto &&column) { return in(column).titleText(); }
    static decltype(auto) countText(TestObject<NoteListColumn> auto &&column) { return in(column).countText(); }
    static decltype(auto) emptyText(TestObject<NoteListColumn> auto &&column) { return in(column).emptyText(); }
    static decltype(auto) search(TestObject<NoteListColumn> auto &&column) { return in(column).search(); }
    static decltype(auto) listedIDs(TestObject<NoteListColumn> auto &&column) { return in(column).listedIDs(); }
    static auto *sortButton(TestObject<NoteListColumn> auto &&column) { return in(column).sort_; }
    // Takes the note's id, not its row, so a test does not depend on how the list is sorted.
    static decltype(auto) openNote(TestObject<NoteListColumn> auto &&column, const QString &id)
    {
        return in(column).openNote(id);
    }
    static decltype(auto) makeRowMenu(TestObject<NoteListColumn> auto &&column, auto &&...args)
    {
        return in(column).makeRowMenu(std::forward<decltype(args)>(args)...);
    }

    // PaletteRowList
    static decltype(auto) sectionTitles(TestObject<PaletteRowList> auto &&list) { return in(list).sectionTitles(); }
    static decltype(auto) emptyText(TestObject<PaletteRowList> auto &&list) { return in(list).emptyText(); }
    // The index goes to the list unchecked, here and in rowRect, so it has to be one the list
    // accepts.
    static decltype(auto) rowLook(TestObject<PaletteRowList> auto &&list, int index) { return in(list).rowLook(index); }
    static decltype(auto) rowRect(TestObject<PaletteRowList> auto &&list, int index) { return in(list).rowRect(index); }

    // Sidebar
    static decltype(auto) scopeRowButtons(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).scopeRowButtons(); }
    static decltype(auto) notebookRowButtons(TestObject<Sidebar> auto &&sidebar)
    {
        return in(sidebar).notebookRowButtons();
    }
    static decltype(auto) tagChips(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).tagChips(); }
    static auto *tagSection(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).tagSection_; }
    static auto *searchButton(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).search_; }
    static auto *newNoteButton(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).newNote_; }
    static auto *importButton(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).import_; }
    static auto *importMenu(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).importMenu_; }
    static auto *addNotebookButton(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).addNotebook_; }
    static auto *notebookField(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).notebookEdit_; }
    // Mind the names: this reads field_, the sidebar's own state for the notebook being entered,
    // while notebookField above returns the input widget notebookEdit_.
    static const auto &notebookDraft(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).field_; }
    // A reference to the sidebar's member, so one obtained before setDropTarget shows the new
    // target afterwards. Copy the value to compare before and after.
    static const auto &dropTarget(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).drop_; }
    static auto *syncRow(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).syncRow_; }
    static decltype(auto) canExport(TestObject<Sidebar> auto &&sidebar, const QString &notebook)
    {
        return in(sidebar).canExport(notebook);
    }
    // Hands the dropped texts straight to the sidebar, so that a drop can be tested without
    // building drag and drop events.
    static decltype(auto) dropOnNotebook(
        TestObject<Sidebar> auto &&sidebar, const QStringList &texts, const QString &notebook)
    {
        return in(sidebar).dropOnNotebook(texts, notebook);
    }
    // The counterpart for the time before the drop: it marks or unmarks a notebook as the target,
    // and dropTarget shows the outcome.
    static decltype(auto) setDropTarget(TestObject<Sidebar> auto &&sidebar, bool targeted, const QString &notebook)
    {
        return in(sidebar).setDropTarget(targeted, notebook);
    }

    // ScopeRowButton
    static bool dropOutline(TestObject<ScopeRowButton> auto &&button) { return in(button).dropOutline_; }

    // TagChipButton
    static decltype(auto) label(TestObject<TagChipButton> auto &&button) { return in(button).label(); }
    static bool isSelectedChip(TestObject<TagChipButton> auto &&button) { return in(button).selected_; }

    // SyncRowWidget
    static auto tap(TestObject<SyncRowWidget> auto &&widget) { return in(widget).tap_; }
    // Refers to the text inside look_, so it is valid as long as the widget lives and changes with
    // it. The caption below is a separate member, not a part of look_.
    static const auto &statusText(TestObject<SyncRowWidget> auto &&widget) { return in(widget).look_.text; }
    static const auto &captionText(TestObject<SyncRowWidget> auto &&widget) { return in(widget).caption_; }
    static auto *settingsButton(TestObject<SyncRowWidget> auto &&widget) { return in(widget).settings_; }

    // NoteListFeed
    // The scope's notes in order, as positions in the vault's list.
    static const auto &scoped(TestObject<NoteListFeed> auto &&feed) { return in(feed).scoped_; }
};

} // namespace pellum
