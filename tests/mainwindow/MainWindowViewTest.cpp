/*
 * Opens the main window, or one of its columns alone, over a test vault, then changes the shared
 * view state or sends clicks and keys, and checks what the widgets, the view state and the vault
 * hold afterwards. UIState is the hub: the sidebar, palette, menu commands and columns write
 * scope, selection and sheet flags into it, and the window follows those changes. A test sets its
 * environment first, then starts the vault, then opens the window, because each step builds on the
 * one before. Changes that go through deferred deletion or queued events are run through settle()
 * before the widgets are looked at.
 */
#include "app/model/AppModelTestSupport.h"

#include "access/SectionGate.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "app/shell/AppShellTestAccess.h"
#include "app/shell/MenuCommands.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "mainwindow/CommandPalette.h"
#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/DetailColumn.h"
#include "mainwindow/ListColumns.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/NoteDrag.h"
#include "mainwindow/NoteListColumn.h"
#include "mainwindow/Sidebar.h"
#include "mainwindow/SidebarWidgets.h"
#include "notes/EditorHeader.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteEditorView.h"
#include "notes/NoteListCard.h"
#include "notes/NotesTestAccess.h"
#include "notes/NoteTitleField.h"
#include "notes/QuickCaptureSheet.h"
#include "passwords/PasswordListBody.h"
#include "passwords/PasswordListState.h"
#include "support/KeyboardChecks.h"
#include "sync/SessionStore.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QMenu>
#include <QSplitter>
#include <QTest>

using namespace pellum;
using namespace pellum::test;

namespace {

// A file that cannot be opened gives an empty array instead of a test failure, so a caller
// compares contents and does not learn why a read failed.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Brings the widget tree up to date after a change. Objects given to deleteLater() go first, then
// the remaining queued events run, such as layouts and repaints.
void settle()
{
    // The deferred deletions are sent by name because processEvents() does not deliver them
    // outside a running event loop. Without this line a replaced view or a closed sheet could
    // still be found as a child.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Reads the labels from the row data, not from painted text, and keeps the order of the buttons.
// Comparing the result with a list therefore checks the order of the rows as well as their names.
QStringList rowLabels(const std::vector<ScopeRowButton *> &rows)
{
    QStringList out;
    for (const ScopeRowButton *r : rows)
        out.append(r->row().label());
    return out;
}

// The factory of a feature subsystem's sheet for a test's model: a plain
// dialog, counted in `made` when given (it must outlive the model's use).
FeatureSheets::Factory plainSheet(int *made = nullptr)
{
    // The pointer is copied into the lambda, so all calls of one factory raise the same counter. A
    // test can then tell a sheet built anew from one shown again.
    return [made](AppModel &, UIState &, QWidget *parent) {
        if (made)
            ++*made;
        // The parent owns the dialog; the factory keeps no pointer to it.
        return new QDialog(parent);
    };
}

// Adds the view state and the window to the model's fixture. The members are declared so that the
// window goes before the view state it was built on, even without TearDown.
class MainWindowViewTest : public AppModelFixture {
protected:
    UIState ui { &clock };
    std::unique_ptr<MainWindowView> window;

    // Destroys the window while the view state and the model it was given still exist, then runs
    // the deletions it left queued, so none of them reaches into the next test.
    void TearDown() override
    {
        window.reset();
        settle();
    }

    // Needs a started vault, as the window is built on the model. The fixed size of 1200 by 800 is
    // what the tests of widths and positions count on, and the last settle() lets the first layout
    // happen before anything is measured.
    void openWindow()
    {
        window = std::make_unique<MainWindowView>(*model, ui);
        window->resize(1200, 800);
        window->show();
        settle();
    }

    // Dereferences the model's vault pointer, so it may be called only while a vault is open.
    Vault &vault() { return *model->vault(); }
};

// Focus mode belongs to the view state, which outlives a window. A new window has to clear the
// flag itself, or it would open with its first two columns hidden.
TEST_F(MainWindowViewTest, CreatedWithFocusModeLeftOnClearsItAndShowsEveryColumn)
{
    startLocalVault();
    ui.setFocusMode(true); // left on from before the lock
    openWindow();
    EXPECT_FALSE(ui.focusMode());
    EXPECT_EQ(MainWindowTestAccess::columns(window), MainWindowView::Columns::all);
    EXPECT_TRUE(MainWindowTestAccess::sidebar(window)->isVisible());
    EXPECT_TRUE(MainWindowTestAccess::middleColumn(window)->isVisible());
    EXPECT_FALSE(MainWindowTestAccess::showColumnsButton(MainWindowTestAccess::detailColumn(window))->isVisible());
}

// The third width is left unchecked, because it is only what remains: 1200 less 248 and 340 leaves
// 612, from which the splitter handles are still taken.
TEST_F(MainWindowViewTest, SplitterWidths)
{
    startLocalVault();
    openWindow();
    const QList<int> sizes = MainWindowTestAccess::splitter(window)->sizes();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes[0], 248);
    EXPECT_EQ(sizes[1], 340);
    EXPECT_EQ(MainWindowTestAccess::sidebar(window)->minimumWidth(), 220);
    EXPECT_EQ(MainWindowTestAccess::sidebar(window)->maximumWidth(), 320);
    // The limits sit on the parent of the middle column, not on the column. The column widget is
    // replaced when the scope changes kind, while its holder stays in the splitter and keeps the
    // limits.
    EXPECT_EQ(MainWindowTestAccess::middleColumn(window)->parentWidget()->minimumWidth(), 280);
    EXPECT_EQ(MainWindowTestAccess::middleColumn(window)->parentWidget()->maximumWidth(), 460);
}

// The flag drives the columns and not the other way round: setting or clearing it hides or shows
// them, while hiding them by hand leaves the flag alone.
TEST_F(MainWindowViewTest, FocusModeHidesTheFirstTwoColumnsAndTheButtonBringsThemBack)
{
    startLocalVault();
    openWindow();
    ui.setFocusMode(true);
    EXPECT_EQ(MainWindowTestAccess::columns(window), MainWindowView::Columns::detailOnly);
    EXPECT_FALSE(MainWindowTestAccess::sidebar(window)->isVisible());
    EXPECT_FALSE(MainWindowTestAccess::middleColumn(window)->isVisible());
    StyledButton *button = MainWindowTestAccess::showColumnsButton(MainWindowTestAccess::detailColumn(window));
    ASSERT_TRUE(button->isVisible());
    // The button clears the flag in the view state, and the columns come back as a result. The
    // button itself then hides, as it is of use only while the columns are away.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(ui.focusMode());
    EXPECT_TRUE(MainWindowTestAccess::sidebar(window)->isVisible());
    EXPECT_FALSE(button->isVisible());

    // The same way back without the button: clearing the flag from anywhere must restore the
    // columns.
    ui.setFocusMode(true);
    ui.setFocusMode(false);
    EXPECT_EQ(MainWindowTestAccess::columns(window), MainWindowView::Columns::all);
    EXPECT_TRUE(MainWindowTestAccess::middleColumn(window)->isVisible());
    // Hiding by hand does not start focus mode.
    MainWindowTestAccess::setColumnsByUser(window, MainWindowView::Columns::detailOnly);
    EXPECT_FALSE(ui.focusMode());
}

// Compares widget pointers to tell a kept view from a new one. An editor must survive changes that
// concern its own note, since a rebuild would lose its cursor and focus, yet must not be reused
// for another note.
TEST_F(MainWindowViewTest, DetailViewIsMadeAnewForAnotherNote)
{
    startLocalVault();
    const Note a = vault().createNote(QStringLiteral("A"), QStringLiteral("a"));
    const Note b = vault().createNote(QStringLiteral("B"), QStringLiteral("b"));
    openWindow();
    // Nothing is selected yet, so the detail column shows the placeholder for notes.
    EXPECT_EQ(MainWindowTestAccess::choice(MainWindowTestAccess::detailColumn(window)).placeholder, notePlaceholder());

    ui.setSelectedNoteID(a.id);
    QWidget *first = MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window));
    EXPECT_EQ(MainWindowTestAccess::choice(MainWindowTestAccess::detailColumn(window)).kind, DetailChoice::Kind::noteEditor);
    EXPECT_EQ(MainWindowTestAccess::choice(MainWindowTestAccess::detailColumn(window)).id, a.id);
    ui.setEditingNoteID(a.id);
    EXPECT_EQ(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window)), first); // same note, same view
    // The editing id is set before the selection. The view is built when the selection changes,
    // and it reads the editing id at that moment to decide whether to start in editing.
    ui.setEditingNoteID(b.id);
    ui.setSelectedNoteID(b.id);
    EXPECT_NE(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window)), first);
    EXPECT_TRUE(MainWindowTestAccess::choice(MainWindowTestAccess::detailColumn(window)).startEditing);

    // With no item of the new scope selected, the column falls back to a placeholder that goes by
    // the scope, so the note editor does not stay beside the trash, password or shared list.
    ui.setScope(NoteScope::trash());
    EXPECT_EQ(MainWindowTestAccess::choice(MainWindowTestAccess::detailColumn(window)).placeholder, trashPlaceholder());
    ui.setScope(NoteScope::passwords());
    EXPECT_EQ(MainWindowTestAccess::choice(MainWindowTestAccess::detailColumn(window)).placeholder, passwordPlaceholder());
    ui.setScope(NoteScope::shared());
    EXPECT_EQ(MainWindowTestAccess::choice(MainWindowTestAccess::detailColumn(window)).placeholder, sharedPlaceholder());
}

// The name is chosen to be wider than the middle column, which opens at 340 pixels. The header has
// to shorten what it paints while the full name stays available in the label's text and its
// tooltip.
TEST_F(MainWindowViewTest, ALongNotebookNameEndsInAnEllipsisInTheListHeader)
{
    startLocalVault();
    openWindow();
    auto *list = qobject_cast<NoteListColumn *>(MainWindowTestAccess::middleColumn(window));
    ASSERT_TRUE(list);
    const QString name = QStringLiteral("Uzun adlı bir defter: müşteri görüşmeleri ve toplantı notları");
    ui.setScope(NoteScope::notebook(name));
    settle();
    EXPECT_EQ(MainWindowTestAccess::titleText(list), name);
    ElidedLabel *title = nullptr;
    // The label is found by its full text, which works because text() keeps the whole name and
    // only the shown text is cut.
    for (ElidedLabel *label : list->findChildren<ElidedLabel *>())
        if (label->text() == name)
            title = label;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->toolTip(), name);
    // U+2026 is the single ellipsis character; three full stops would not pass.
    EXPECT_TRUE(AppUITestAccess::shownText(title).endsWith(QChar(0x2026))) << AppUITestAccess::shownText(title).toStdString();
    // Measures the shortened text with the label's own font, so an ellipsis that is itself clipped
    // at the edge would fail here.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(AppUITestAccess::shownText(title)), title->contentsRect().width());
}

// Note scopes share one list widget, so moving between notebooks and tags keeps the typed search.
// Passwords and shared notes have widgets of their own, and coming back from them builds a new
// list.
TEST_F(MainWindowViewTest, MiddleColumnIsKeptAcrossNoteScopes)
{
    startLocalVault();
    openWindow();
    auto *list = qobject_cast<NoteListColumn *>(MainWindowTestAccess::middleColumn(window));
    ASSERT_TRUE(list);
    list->setSearch(QStringLiteral("çay"));
    ui.setScope(NoteScope::notebook(QStringLiteral("İş")));
    ui.setScope(NoteScope::tag(QStringLiteral("ev")));
    EXPECT_EQ(MainWindowTestAccess::middleColumn(window), list);
    EXPECT_EQ(MainWindowTestAccess::search(list), QStringLiteral("çay"));
    EXPECT_EQ(MainWindowTestAccess::titleText(list), QStringLiteral("#ev"));

    ui.setScope(NoteScope::passwords());
    settle();
    EXPECT_EQ(MainWindowTestAccess::middleKind(window), MiddleColumn::passwords);
    // The middle column holds the gate of the password section, not the password list directly, so
    // the type checked here is the gate's.
    EXPECT_TRUE(qobject_cast<PasswordsSectionGate *>(MainWindowTestAccess::middleColumn(window)));
    ui.setScope(NoteScope::shared());
    EXPECT_TRUE(qobject_cast<SharedListColumn *>(MainWindowTestAccess::middleColumn(window)));
    ui.setScope(NoteScope::all());
    auto *fresh = qobject_cast<NoteListColumn *>(MainWindowTestAccess::middleColumn(window));
    ASSERT_TRUE(fresh);
    // The search went with the old list widget, so the new one starts with an empty field.
    EXPECT_TRUE(MainWindowTestAccess::search(fresh).isEmpty());
}

TEST_F(MainWindowViewTest, NoteListTextsClickAndMenu)
{
    startLocalVault();
    openWindow();
    auto *list = qobject_cast<NoteListColumn *>(MainWindowTestAccess::middleColumn(window));
    ASSERT_TRUE(list);
    EXPECT_EQ(MainWindowTestAccess::countText(list), QStringLiteral("0 not"));
    EXPECT_EQ(MainWindowTestAccess::emptyText(list), QStringLiteral("Burada henüz not yok."));
    // Two spaces find nothing to narrow, yet the text changes from "no notes yet" to "no match".
    // The choice goes by whether the field holds anything as typed, not by its trimmed text.
    list->setSearch(QStringLiteral("  "));
    EXPECT_EQ(MainWindowTestAccess::emptyText(list), QStringLiteral("Eşleşen not yok."));
    list->setSearch(QString());

    const Note a = vault().createNote(QStringLiteral("Not 10"), QStringLiteral("x"));
    const Note b = vault().createNote(QStringLiteral("not 2"), QStringLiteral("y"));
    EXPECT_EQ(MainWindowTestAccess::countText(list), QStringLiteral("2 not"));
    EXPECT_TRUE(MainWindowTestAccess::emptyText(list).isEmpty());
    // One click turns from sorting by date to sorting by title. "not 2" comes before "Not 10"
    // because the case is ignored and the digits are compared as numbers, 2 before 10. A
    // comparison by character would put "Not 10" first, as 1 sorts before 2.
    QTest::mouseClick(MainWindowTestAccess::sortButton(list), Qt::LeftButton);
    EXPECT_EQ(MainWindowTestAccess::listedIDs(list), (std::vector<QString> { b.id, a.id }));
    // The tooltip names the order that the next click brings, not the one in force.
    EXPECT_EQ(MainWindowTestAccess::sortButton(list)->toolTip(), QStringLiteral("Tarihe göre sırala"));

    // Opening a note from the list is for reading: it selects the note and ends an editing state,
    // even one that belongs to the same note.
    ui.setEditingNoteID(a.id);
    MainWindowTestAccess::openNote(list, a.id);
    EXPECT_EQ(ui.editingNoteID(), std::nullopt);
    EXPECT_EQ(ui.selectedNoteID(), a.id);

    // The menu is made without a parent, so the test has to own it. The ampersands in the texts
    // below mark the letters that work as menu keys.
    std::unique_ptr<QMenu> menu(MainWindowTestAccess::makeRowMenu(list, a.id, nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("&Sabitle"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Çöp &kutusuna taşı"));
    // The note is the selected one, so moving it to the trash must clear the selection too;
    // otherwise the detail column would go on showing a note that its list no longer holds.
    menu->actions()[1]->trigger();
    EXPECT_EQ(ui.selectedNoteID(), std::nullopt);
    EXPECT_EQ(MainWindowTestAccess::countText(list), QStringLiteral("1 not"));

    // dragData() hands over a new object, which a real drag would take over; here the test owns
    // it. The text is the prefix followed by the bare id, the form the sidebar takes in a drop.
    std::unique_ptr<QMimeData> mime(NoteListColumn::dragData(b.id));
    EXPECT_EQ(mime->text(), QStringLiteral("nuvora-note:") + b.id);
}

// One note with a notebook and a tag is enough to fill the sidebar: it gives the notebook its
// count of 1 and the tag section its only chip. The rows of a vault without an account do not
// include the shared scope.
TEST_F(MainWindowViewTest, SidebarOfALocalVault)
{
    startLocalVault();
    vault().createNote(QStringLiteral("İş notu"), QStringLiteral("x"), QStringLiteral("İş"), { QStringLiteral("ev") });
    openWindow();
    Sidebar *sidebar = MainWindowTestAccess::sidebar(window);
    EXPECT_EQ(rowLabels(MainWindowTestAccess::scopeRowButtons(sidebar)),
        (QStringList { QStringLiteral("Tüm notlar"), QStringLiteral("Sabitlenenler"), QStringLiteral("Bugün"),
            QStringLiteral("Parolalar"), QStringLiteral("Çöp kutusu") }));
    EXPECT_EQ(MainWindowTestAccess::captionText(MainWindowTestAccess::syncRow(sidebar)), QStringLiteral("Hesapsız kasa"));
    EXPECT_EQ(MainWindowTestAccess::statusText(MainWindowTestAccess::syncRow(sidebar)), QStringLiteral("Yalnızca bu cihaz"));
    // Only the first four rows are compared, which leaves the test open to rows that follow them.
    EXPECT_EQ(rowLabels(MainWindowTestAccess::notebookRowButtons(sidebar)).mid(0, 4),
        (QStringList {
            QStringLiteral("İş"), QStringLiteral("Kişisel"), QStringLiteral("Okuma"), QStringLiteral("Fikirler") }));
    EXPECT_EQ(MainWindowTestAccess::notebookRowButtons(sidebar)[0]->row().count, 1);
    ASSERT_EQ(MainWindowTestAccess::tagChips(sidebar).size(), 1u);
    EXPECT_FALSE(MainWindowTestAccess::tagSection(sidebar)->isHidden());

    // A chip selects its tag and ends focus mode.
    ui.setFocusMode(true);
    QTest::mouseClick(MainWindowTestAccess::tagChips(sidebar)[0], Qt::LeftButton);
    EXPECT_EQ(ui.scope(), NoteScope::tag(QStringLiteral("ev")));
    EXPECT_FALSE(ui.focusMode());
    EXPECT_TRUE(MainWindowTestAccess::isSelectedChip(MainWindowTestAccess::tagChips(sidebar)[0]));

    // The search-or-command field opens the palette.
    QTest::mouseClick(MainWindowTestAccess::searchButton(sidebar), Qt::LeftButton);
    EXPECT_TRUE(ui.showPalette());
    ui.setShowPalette(false);
}

TEST_F(MainWindowViewTest, SidebarNewNoteNotebookAndDrop)
{
    // Set before startLocalVault(), like every use of customize here. An installed sheet is what
    // makes its import item work; without one the item is disabled, and the same goes for the
    // notebook export.
    customize = [](AppModel::Environment &env) {
        env.features.sheets.install(FeatureSheets::Sheet::pdfImport, plainSheet());
        // Returning null is enough, as no export is opened here: canExport() asks whether an
        // export is installed and whether the notebook has notes.
        env.features.sheets.installNoteExport(
            [](AppModel &, UIState &, const FeatureSheets::NoteExportScope &, QWidget *) { return nullptr; });
    };
    startLocalVault();
    const Note n = vault().createNote(QStringLiteral("Taşınacak"), QStringLiteral("x"), QStringLiteral("İş"));
    openWindow();
    Sidebar *sidebar = MainWindowTestAccess::sidebar(window);
    // The file as it stands with one saved note, to be compared after the new note is made.
    const QByteArray before = readBytes(vaultPath());

    ui.setScope(NoteScope::notebook(QStringLiteral("Okuma")));
    QTest::mouseClick(MainWindowTestAccess::newNoteButton(sidebar), Qt::LeftButton);
    ASSERT_TRUE(ui.selectedNoteID());
    EXPECT_EQ(ui.editingNoteID(), ui.selectedNoteID());
    // The scope at the time of the click gives the note its notebook, so the new note lands in the
    // list the user is looking at.
    EXPECT_EQ(vault().note(*ui.selectedNoteID())->payload.notebook, QStringLiteral("Okuma"));
    // The new note can be read from the vault, yet the file has not changed by a byte: a note with
    // nothing written in it is not saved to disk.
    EXPECT_EQ(readBytes(vaultPath()), before);

    QTest::mouseClick(MainWindowTestAccess::addNotebookButton(sidebar), Qt::LeftButton);
    ASSERT_TRUE(MainWindowTestAccess::notebookField(sidebar)->isVisible());
    // The blanks around the name must be cut: "  Proje " becomes the notebook "Proje", both in the
    // scope and in the vault's list.
    QTest::keyClicks(MainWindowTestAccess::notebookField(sidebar), QStringLiteral("  Proje "));
    QTest::keyClick(MainWindowTestAccess::notebookField(sidebar), Qt::Key_Return);
    EXPECT_FALSE(MainWindowTestAccess::notebookField(sidebar)->isVisible());
    EXPECT_EQ(ui.scope(), NoteScope::notebook(QStringLiteral("Proje")));
    EXPECT_EQ(vault().customNotebooks(), QStringList { QStringLiteral("Proje") });
    // The sidebar fills its notebook rows again later, from a queued event, so the new row can be
    // looked for only after this.
    settle();
    EXPECT_EQ(rowLabels(MainWindowTestAccess::notebookRowButtons(sidebar)).last(), QStringLiteral("Proje"));

    // Escape keeps the typed text for the next time.
    QTest::mouseClick(MainWindowTestAccess::addNotebookButton(sidebar), Qt::LeftButton);
    QTest::keyClicks(MainWindowTestAccess::notebookField(sidebar), QStringLiteral("Yar"));
    QTest::keyClick(MainWindowTestAccess::notebookField(sidebar), Qt::Key_Escape);
    EXPECT_FALSE(MainWindowTestAccess::notebookField(sidebar)->isVisible());
    // The draft outlives the hidden field, while Return, as above, uses the text up.
    EXPECT_EQ(MainWindowTestAccess::notebookDraft(sidebar).text, QStringLiteral("Yar"));

    EXPECT_TRUE(MainWindowTestAccess::dropOnNotebook(sidebar, { noteDragPayload(n.id) }, QStringLiteral("Proje")));
    EXPECT_EQ(vault().note(n.id)->payload.notebook, QStringLiteral("Proje"));
    // The right id in braces is refused. Braces are another common spelling of a UUID, but the
    // drop takes the id only as the vault writes it, and the false result tells the drag that
    // nothing was moved.
    EXPECT_FALSE(MainWindowTestAccess::dropOnNotebook(
        sidebar, { QStringLiteral("nuvora-note:{") + n.id + QLatin1Char('}') }, QStringLiteral("İş")));

    // A drag that passes from one row to the next can enter the new row before it leaves the old
    // one. The late leave for "İş" must not clear the target, which by then is "Okuma"; a leave
    // counts only for the row that is still the target.
    MainWindowTestAccess::setDropTarget(sidebar, true, QStringLiteral("İş"));
    MainWindowTestAccess::setDropTarget(sidebar, true, QStringLiteral("Okuma"));
    MainWindowTestAccess::setDropTarget(sidebar, false, QStringLiteral("İş"));
    EXPECT_EQ(MainWindowTestAccess::dropTarget(sidebar).current(), QStringLiteral("Okuma"));
    // The rows start with İş, Kişisel, Okuma, so index 2 is the current target and index 0 the one
    // that was left.
    EXPECT_TRUE(MainWindowTestAccess::dropOutline(MainWindowTestAccess::notebookRowButtons(sidebar)[2]));
    EXPECT_FALSE(MainWindowTestAccess::dropOutline(MainWindowTestAccess::notebookRowButtons(sidebar)[0]));

    // "Proje" can be exported because the drop above moved a note into it. "Fikirler" has none, so
    // it offers no export although the feature is installed.
    EXPECT_TRUE(MainWindowTestAccess::canExport(sidebar, QStringLiteral("Proje")));
    EXPECT_FALSE(MainWindowTestAccess::canExport(sidebar, QStringLiteral("Fikirler")));

    // Each import item raises only its own flag.
    ui.setShowWordImporter(false);
    MainWindowTestAccess::importMenu(sidebar)->actions()[0]->trigger();
    EXPECT_TRUE(ui.showPDFImporter());
    EXPECT_FALSE(ui.showWordImporter());
    EXPECT_FALSE(ui.showMarkdownImporter());
}

// The palette is opened before the toast, so the toast has to come above a child that already
// covers the window.
TEST_F(MainWindowViewTest, ToastLiesAtTheBottomCentreAboveThePalette)
{
    startLocalVault();
    openWindow();
    ui.setShowPalette(true);
    ui.showToast(QStringLiteral("Kopyalandı"), 1.8);
    ASSERT_TRUE(MainWindowTestAccess::toast(window));
    const QRect r = MainWindowTestAccess::toast(window)->geometry();
    // QRect::bottom() is the last row inside the rectangle, one less than the edge, hence the 1
    // added. In a window 800 high the toast's lower edge lies at 776.
    EXPECT_EQ(r.bottom() + 1, window->height() - 24);
    // Halving an odd width rounds, so the centre may be one pixel off.
    EXPECT_NEAR(r.center().x(), window->width() / 2, 1);
    // Drawn above every other child.
    EXPECT_EQ(window->children().last(), MainWindowTestAccess::toast(window));
    // Two seconds on the test's clock are past the 1.8 the toast was given, so it goes without any
    // real waiting, from the view state and from the window.
    advance(std::chrono::seconds(2));
    EXPECT_EQ(ui.toast(), std::nullopt);
    EXPECT_FALSE(MainWindowTestAccess::toast(window));
    ui.setShowPalette(false);
}

TEST_F(MainWindowViewTest, ToastsShowWhatTheyTell)
{
    startLocalVault();
    openWindow();
    const std::pair<UIState::ToastKind, ToastView::Look> cases[] = {
        { UIState::ToastKind::confirmation, ToastView::Look::confirmation },
        { UIState::ToastKind::failure, ToastView::Look::failure },
        { UIState::ToastKind::progress, ToastView::Look::progress },
    };
    for (const auto &[kind, look] : cases) {
        // Each round shows its toast over the last one without clearing it, with the same text, so
        // only the kind can make the look change.
        ui.showToast(QStringLiteral("Sunucu hatası (503)."), 1.8, kind);
        auto *toast = qobject_cast<ToastView *>(MainWindowTestAccess::toast(window));
        ASSERT_TRUE(toast);
        EXPECT_EQ(AppUITestAccess::look(toast), look);
    }
    ui.setToast(std::nullopt);
}

// Another device of the same account, with a vault file and a client of its
// own, syncing through the same loopback server.
struct OtherDevice {
    // Member order matters here: the folder is declared before the store, so it exists when the
    // store's path is built from it.
    OtherDevice(TestServer &server, QNetworkAccessManager &network, const std::string &email, const SymmetricKey &dek)
        : store(dir.filePath(QStringLiteral("vault.json")))
    {
        // A second session for the same email makes this a device of the same account. The key is
        // shared as well, so each side can read what the other one wrote.
        const IssuedSession issued = server.issueSession(email);
        auto sessions = std::make_shared<InMemorySessionStore>(
            AuthSession { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
                issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } });
        client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL())), &network, sessions);
        vault = std::make_unique<Vault>(store, dek);
        engine = SyncEngine::create(store, client, dek);
    }

    // The engine works on the store, not on the vault object, so the vault has to reload to see
    // what the run brought in.
    void sync()
    {
        awaitTask(engine->sync());
        vault->reload();
    }

    QTemporaryDir dir;
    LocalStore store;
    std::shared_ptr<APIClient> client;
    std::unique_ptr<Vault> vault;
    std::shared_ptr<SyncEngine> engine;
};

// The user's words were saved on this device while the other device changed
// the same note: the sync run keeps them as a copy and puts the other text
// into the open editor. The toast says so, and a click on it opens the copy.
TEST_F(MainWindowViewTest, ASyncConflictOnTheOpenNoteShowsTheToastThatOpensTheCopy)
{
    startAccountVault();
    const Note plan = vault().createNote(QStringLiteral("Plan"), QStringLiteral("ilk"));
    // Both devices must start from the same saved note. This run sends it to the server and the
    // first sync of the other device fetches it; without that the later edits would not meet in
    // one note.
    awaitTask(model->syncNow());
    OtherDevice desktop(server, network, "ada@example.org", vault().dek());
    desktop.sync();
    openWindow();
    ui.setSelectedNoteID(plan.id);
    auto *editor = qobject_cast<NoteEditorView *>(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window)));
    ASSERT_TRUE(editor);
    editor->editor().setText(QStringLiteral("dizüstü"));
    // Saves at once instead of waiting for the editor's own delay. The words must be in the vault,
    // and not yet synced, when the other device's text arrives.
    NotesTestAccess::saveNow(editor->editor());
    desktop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("masaüstü"); });
    // The other device syncs first, so the server already holds "masaüstü" when this device comes
    // with "dizüstü". That order makes this device the one that finds the conflict.
    desktop.sync();

    awaitTask(model->syncNow());
    settle();
    EXPECT_EQ(editor->editor().text(), QStringLiteral("masaüstü"));
    EXPECT_EQ(ui.toast(), NoteEditorController::kConflictToast);
    auto *toast = qobject_cast<ToastView *>(MainWindowTestAccess::toast(window));
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(AppUITestAccess::actionLabel(toast), QStringLiteral("Aç"));
    // The toast carries the id of the copy, which is how a click on it knows what to open.
    ASSERT_TRUE(ui.toastNoteID());
    const QString copyID = *ui.toastNoteID();
    ASSERT_TRUE(vault().note(copyID));
    EXPECT_EQ(vault().note(copyID)->payload.title, QStringLiteral("Plan (çakışan kopya)"));

    QTest::mouseClick(toast, Qt::LeftButton, {}, toast->rect().center());
    settle();
    EXPECT_EQ(ui.selectedNoteID(), copyID);
    EXPECT_FALSE(ui.toast());
    auto *opened = qobject_cast<NoteEditorView *>(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window)));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->editor().noteID(), copyID);
    // Neither text is lost: the copy has this device's "dizüstü", and the original has "masaüstü"
    // from the other one.
    EXPECT_EQ(opened->editor().text(), QStringLiteral("dizüstü"));
    EXPECT_EQ(vault().note(plan.id)->payload.body, QStringLiteral("masaüstü"));
}

TEST_F(MainWindowViewTest, PasswordImportFromTheEmptyStateAsksTheGate)
{
    customize = [](AppModel::Environment &env) {
        env.features.sheets.install(FeatureSheets::Sheet::passwordImport, plainSheet());
    };
    startLocalVault();
    // The column is built alone, without the window and without the gate that stands before it
    // there.
    PasswordListColumn column(*model, ui);
    EXPECT_EQ(MainWindowTestAccess::emptyText(column), QStringLiteral("Henüz parola yok."));
    // isHidden() is asked and not isVisible(), because this column is never shown, and a child of
    // a hidden parent is not visible in any case. isHidden() tells whether the button itself was
    // hidden.
    EXPECT_FALSE(MainWindowTestAccess::importButton(column)->isHidden());
    // A single blank already counts as a search, so the text changes and the import button goes:
    // it belongs to an empty vault, not to a search without matches.
    MainWindowTestAccess::searchField(column)->setText(QStringLiteral(" "));
    EXPECT_EQ(MainWindowTestAccess::emptyText(column), QStringLiteral("Eşleşen parola yok."));
    EXPECT_TRUE(MainWindowTestAccess::importButton(column)->isHidden());

    // No PIN yet: the gate must ask, so a request goes into the view state.
    MainWindowTestAccess::importFromCSV(column);
    ASSERT_TRUE(ui.gateRequest());
    EXPECT_EQ(ui.gateRequest()->reason, QStringLiteral("CSV içe aktarmak için doğrula."));
    EXPECT_FALSE(ui.showImporter());
    // Running the action by hand stands in for a user who passes the gate. The import flag rises
    // only then, never with the request alone.
    ui.gateRequest()->action();
    EXPECT_TRUE(ui.showImporter());
}

// A tag scope names no notebook, so the sheet falls back to the first one, "İş". The tag of the
// scope is not filled in either.
TEST_F(MainWindowViewTest, QuickCaptureOpensWithTheFirstNotebookAndClosesItsFlag)
{
    startLocalVault();
    openWindow();
    ui.setScope(NoteScope::tag(QStringLiteral("ev")));
    ui.setShowQuickCapture(true);
    auto *sheet = qobject_cast<QuickCaptureSheet *>(MainWindowTestAccess::quickCapture(window));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(NotesTestAccess::notebook(sheet), QStringLiteral("İş"));
    EXPECT_TRUE(NotesTestAccess::tags(sheet).isEmpty());
    // Closing the sheet from inside must also lower the flag in the view state; the flag and the
    // sheet have to agree, whichever of them changes first.
    sheet->reject();
    settle();
    EXPECT_FALSE(ui.showQuickCapture());
    EXPECT_FALSE(MainWindowTestAccess::quickCapture(window));
}

// A vault without an account has nothing shared, and the column must show a count of zero instead
// of failing.
TEST_F(MainWindowViewTest, SharedColumnCountsNothingBeforeSharing)
{
    startLocalVault();
    SharedListColumn column(*model, ui);
    EXPECT_EQ(MainWindowTestAccess::countText(column), QStringLiteral("0 not"));
    EXPECT_EQ(MainWindowTestAccess::syncButton(column)->toolTip(), QStringLiteral("Şimdi senkronize et"));
}

TEST_F(MainWindowViewTest, EmptyDetailColumnShowsTheNewNoteKeyOfThisPlatform)
{
    startLocalVault();
    openWindow();
    // The placeholder's hint is read through its accessible description, so the test covers what a
    // screen reader is given too.
    auto *placeholder = qobject_cast<PlaceholderView *>(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window)));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->accessibleDescription(), QStringLiteral("Soldan bir not seç ya da Ctrl+N ile yeni not oluştur."));
}

TEST_F(MainWindowViewTest, AmpersandInNotebookAndTagNamesIsShownAndBindsNoKey)
{
    startLocalVault();
    const QString name = QStringLiteral("R&D");
    // Qt takes a single ampersand in a button or menu text as the mark of a shortcut letter.
    // Unescaped, "R&D" would lose its ampersand on screen and bind Alt+D.
    const Note note = vault().createNote(QStringLiteral("Plan"), QStringLiteral("x"), name, { name });
    openWindow();

    // The notebook row and the tag chip: no Alt+D bound by the name.
    ScopeRowButton *row = nullptr;
    for (ScopeRowButton *r : MainWindowTestAccess::notebookRowButtons(MainWindowTestAccess::sidebar(window)))
        if (r->row().scope == NoteScope::notebook(name))
            row = r;
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->shortcut().isEmpty());
    EXPECT_EQ(row->accessibleName(), name);
    ASSERT_EQ(MainWindowTestAccess::tagChips(MainWindowTestAccess::sidebar(window)).size(), 1u);
    EXPECT_TRUE(MainWindowTestAccess::tagChips(MainWindowTestAccess::sidebar(window)).front()->shortcut().isEmpty());
    // The chip puts a # before the tag and has to keep the ampersand.
    EXPECT_EQ(MainWindowTestAccess::label(MainWindowTestAccess::tagChips(MainWindowTestAccess::sidebar(window)).front()), QStringLiteral("#R&D"));

    // The editor's notebook menu shows the name as written.
    ui.setSelectedNoteID(note.id);
    auto *header = MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window))->findChild<EditorHeader *>();
    ASSERT_TRUE(header);
    QMenu *notebooks = nullptr;
    // The notebook menu is found as the submenu among the actions, so this relies on the editor's
    // menu having no other submenu after it.
    for (QAction *a : NotesTestAccess::moreMenu(header)->actions())
        if (a->menu())
            notebooks = a->menu();
    ASSERT_TRUE(notebooks);
    QStringList shown;
    // iconText() is the action's text with the shortcut marks taken out. A properly doubled "R&&D"
    // comes back as "R&D", while a bare "R&D" would come back as "RD".
    for (QAction *a : notebooks->actions())
        shown << a->iconText();
    EXPECT_TRUE(shown.contains(name)) << shown.join(QLatin1Char('|')).toStdString();
}

TEST_F(MainWindowViewTest, NewNotebookFieldTakesTheFocusWhenItOpens)
{
    startLocalVault();
    openWindow();
    window->activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus can be checked only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 1000));
    QTest::mouseClick(MainWindowTestAccess::addNotebookButton(MainWindowTestAccess::sidebar(window)), Qt::LeftButton);
    ASSERT_TRUE(MainWindowTestAccess::notebookField(MainWindowTestAccess::sidebar(window))->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), MainWindowTestAccess::notebookField(MainWindowTestAccess::sidebar(window)));
    // What is typed next lands in the field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Proje"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(ui.scope(), NoteScope::notebook(QStringLiteral("Proje")));
}

// A note opened from the palette leaves the focus in the window, on the
// list that shows it, also when what had the focus before is gone.
TEST_F(MainWindowViewTest, ANoteOpenedFromThePaletteKeepsTheFocusInTheWindow)
{
    startLocalVault();
    const Note first = vault().createNote(QStringLiteral("Birinci"), QStringLiteral("metin"));
    const Note second = vault().createNote(QStringLiteral("İkinci"), QStringLiteral("metin"));
    openWindow();
    // Without an active window the focus checks below would have nothing to look at.
    QApplication::setActiveWindow(window.get());
    ui.setSelectedNoteID(first.id);
    settle();
    // The focus is in the first note's editor, which goes when the other
    // note opens.
    auto *editor = window->findChild<NoteEditorView *>();
    ASSERT_TRUE(editor);
    NotesTestAccess::titleField(editor)->setFocus(Qt::OtherFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), NotesTestAccess::titleField(editor));
    // The palette is there as a child of the window before it is first shown; the flag only makes
    // it appear.
    auto *palette = qobject_cast<CommandPalette *>(MainWindowTestAccess::palette(window));
    ASSERT_TRUE(palette);
    ui.setShowPalette(true);
    settle();
    CommandPaletteController &c = MainWindowTestAccess::controller(palette);
    c.setQuery(QStringLiteral("İkinci"));
    // Notes are searched in the background, so the rows are complete only when the search has
    // ended. Reading them earlier could miss the note.
    ASSERT_TRUE(waitUntil([&c] { return !c.searchingNotes(); }));
    const std::vector<CommandPaletteController::Row> rows = c.rows();
    int index = -1;
    // Row ids carry a letter for their kind: "n" and the note's id for a note, as against "cnew"
    // for a command. The index is looked up because other rows may come before the note.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id() == QStringLiteral("n") + second.id)
            index = static_cast<int>(i);
    ASSERT_GE(index, 0);
    // Running the row closes the palette and replaces the first note's editor, which holds the
    // widget that had the focus. The focus must then go to the list instead of to nothing.
    c.run(rows, index);
    settle();
    EXPECT_EQ(ui.selectedNoteID(), second.id);
    auto *list = qobject_cast<NoteListColumn *>(MainWindowTestAccess::middleColumn(window));
    ASSERT_TRUE(list);
    EXPECT_EQ(QApplication::focusWidget(), list->cards())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
}

// A window whose keyboard is nowhere (a new vault, an unlock) gives it to
// the note list; a list with no rows to show gives it to its search field,
// never to the sort button above them.
TEST_F(MainWindowViewTest, TheKeyboardStartsOnTheListOrItsSearchField)
{
    startLocalVault();
    // Puts in the application's own keyboard handling, which the fixture does not start by itself.
    installAppKeyboard();
    // The new vault's window, then a window over the same vault with a note.
    for (const bool withNote : { false, true }) {
        SCOPED_TRACE(withNote ? "a vault with a note" : "a new, empty vault");
        // The note is added before the second window is built, so that window finds a list with
        // rows from the start.
        if (withNote)
            vault().createNote(QStringLiteral("Birinci"), QStringLiteral("metin"));
        openWindow();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // What had the keyboard went, as the vault's form does when the
        // vault opens.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        auto *list = qobject_cast<NoteListColumn *>(MainWindowTestAccess::middleColumn(window));
        ASSERT_TRUE(list);
        // The cast gives both arms of the conditional the same type, as the card list and the line
        // edit are different classes.
        QWidget *expected = withNote ? static_cast<QWidget *>(list->cards()) : list->searchField()->lineEdit();
        // Waits, because the focus is handed over after the window has become active and not
        // within the same call.
        EXPECT_TRUE(waitForFocus(expected))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName().toStdString() : "none");
        // The window is closed before the next round, so the second one starts with no keyboard
        // owner left from the first.
        window.reset();
        settle();
    }
}

TEST_F(MainWindowViewTest, ANewNoteStaysInTheListOnScreen)
{
    startLocalVault();
    openWindow();
    PellumCommands commands(*model, ui);
    auto *palette = qobject_cast<CommandPalette *>(MainWindowTestAccess::palette(window));
    ASSERT_TRUE(palette);
    // Runs the command as the palette would: it opens, takes the query, and the row is picked by
    // its id, since its place among the matches is not fixed.
    const auto fromPalette = [&] {
        ui.setShowPalette(true);
        CommandPaletteController &c = MainWindowTestAccess::controller(palette);
        c.setQuery(QStringLiteral("Yeni not"));
        const std::vector<CommandPaletteController::Row> rows = c.rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id() == QStringLiteral("cnew")) {
                c.run(rows, static_cast<int>(i));
                break;
            }
    };
    // Three ways to the same command, the menu, the palette and the sidebar button, which must all
    // give the same result.
    const std::vector<std::pair<const char *, std::function<void()>>> entries = {
        { "menu", [&] { AppShellTestAccess::trigger(commands, PellumCommands::Command::newNote); } },
        { "palette", fromPalette },
        { "sidebar",
            [&] { QTest::mouseClick(MainWindowTestAccess::newNoteButton(MainWindowTestAccess::sidebar(window)), Qt::LeftButton); } },
    };
    // The new note has to carry what each scope filters on: the notebook, the tag or the pin.
    // Otherwise it would be selected but missing from the list beside it.
    for (const NoteScope &scope : { NoteScope::notebook(QStringLiteral("Proje")), NoteScope::tag(QStringLiteral("ev")),
             NoteScope::pinned() }) {
        for (const auto &[name, make] : entries) {
            ui.setScope(scope);
            // Cleared before each way in, so a selection afterwards can come only from the note
            // just made.
            ui.setSelectedNoteID(std::nullopt);
            make();
            ASSERT_TRUE(ui.selectedNoteID()) << name;
            EXPECT_EQ(ui.scope(), scope) << name;
            auto *list = qobject_cast<NoteListColumn *>(MainWindowTestAccess::middleColumn(window));
            ASSERT_TRUE(list);
            // Checks the list as it is shown, not just the note's fields, so a list that was not
            // refreshed would fail too.
            const std::vector<QString> ids = MainWindowTestAccess::listedIDs(list);
            EXPECT_NE(std::find(ids.begin(), ids.end(), *ui.selectedNoteID()), ids.end())
                << name << " " << scopeLabel(scope).toStdString();
        }
    }
}

TEST_F(MainWindowViewTest, APasswordSheetCommandWorksTwiceInOneUnlock)
{
    const struct {
        PellumCommands::Command command;
        FeatureSheets::Sheet sheet;
    } cases[] = {
        { PellumCommands::Command::importPasswords, FeatureSheets::Sheet::passwordImport },
        { PellumCommands::Command::importCodes, FeatureSheets::Sheet::codeImport },
        { PellumCommands::Command::exportPasswords, FeatureSheets::Sheet::passwordExport },
    };
    // One counter for each row of the table, starting at zero. The factories below keep pointers
    // into this array, which outlives the window only because both are used within the test.
    int made[std::size(cases)] = {};
    customize = [&](AppModel::Environment &env) {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            env.features.sheets.install(cases[i].sheet, plainSheet(&made[i]));
    };
    startLocalVault();
    // With the gate passed once, the imports open directly, and the second round can show that
    // they go on doing so within one unlock.
    passGate();
    openWindow();
    PellumCommands commands(*model, ui);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        for (int round = 0; round < 2; ++round) {
            AppShellTestAccess::trigger(commands, c.command);
            // The export asks every time; the gate sheet would run this.
            if (const std::optional<GateRequest> request = ui.gateRequest()) {
                // The request is taken out of the view state before its action runs, so it cannot
                // be found again and run a second time.
                ui.setGateRequest(std::nullopt);
                request->action();
            }
            QDialog *sheet = MainWindowTestAccess::sheet(window, c.sheet);
            ASSERT_TRUE(sheet) << static_cast<int>(c.sheet) << " round " << round;
            EXPECT_TRUE(sheet->isVisible());
            sheet->reject();
            // The closed sheet goes by deferred deletion, so only after this can the window report
            // that it has none.
            settle();
            EXPECT_FALSE(FeatureSheets::flag(ui, c.sheet));
            EXPECT_FALSE(MainWindowTestAccess::sheet(window, c.sheet));
        }
        // Two rounds, two dialogs: the closed sheet is not used again, and no round builds more
        // than one.
        EXPECT_EQ(made[i], 2);
    }
}

TEST_F(MainWindowViewTest, CommandsWithNothingToDoAreHiddenOrDisabled)
{
    // A device-only vault, and no feature sheet is part of this build.
    startLocalVault();
    // Puts a note into the notebook, so that the refusal to export it further down can come only
    // from the missing feature and not from an empty notebook.
    vault().createNote(QStringLiteral("Plan"), QStringLiteral("x"), QStringLiteral("İş"));
    openWindow();
    PellumCommands commands(*model, ui);
    for (const PellumCommands::Command c : { PellumCommands::Command::syncNow, PellumCommands::Command::importPasswords,
             PellumCommands::Command::importCodes, PellumCommands::Command::exportPasswords })
        EXPECT_FALSE(AppShellTestAccess::action(commands, c)->isEnabled()) << static_cast<int>(c);

    // The palette lists only what can run.
    auto *palette = qobject_cast<CommandPalette *>(MainWindowTestAccess::palette(window));
    ASSERT_TRUE(palette);
    ui.setShowPalette(true);
    QStringList ids;
    for (const CommandPaletteController::Row &row : MainWindowTestAccess::controller(palette).rows())
        if (row.kind == CommandPaletteController::Row::Kind::command)
            ids << row.command.id;
    // Compares the whole list in order, so a command that cannot run here, such as a sync or an
    // import, would show up as an extra id.
    EXPECT_EQ(ids,
        (QStringList { QStringLiteral("new"), QStringLiteral("capture"), QStringLiteral("focus"),
            QStringLiteral("theme"), QStringLiteral("passwords"), QStringLiteral("trash"), QStringLiteral("lock") }));
    ui.setShowPalette(false);

    // The sidebar: the imports and the notebook export disabled, and the sync
    // row of a device-only vault offers no sync.
    Sidebar *sidebar = MainWindowTestAccess::sidebar(window);
    for (QAction *a : MainWindowTestAccess::importMenu(sidebar)->actions())
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(MainWindowTestAccess::importButton(sidebar)->isEnabled());
    EXPECT_FALSE(MainWindowTestAccess::canExport(sidebar, QStringLiteral("İş")));
    // With no account there is nothing to sync, so a click on the row does nothing, and no tooltip
    // promises otherwise.
    EXPECT_EQ(MainWindowTestAccess::tap(MainWindowTestAccess::syncRow(sidebar)), SyncRowWidget::Tap::none);
    EXPECT_TRUE(MainWindowTestAccess::syncRow(sidebar)->toolTip().isEmpty());

    // The empty password list offers no import it cannot open.
    PasswordListColumn column(*model, ui);
    EXPECT_EQ(MainWindowTestAccess::emptyText(column), QStringLiteral("Henüz parola yok."));
    // The vault is empty and nothing is searched, the case in which the button shows when an
    // import is installed.
    EXPECT_TRUE(MainWindowTestAccess::importButton(column)->isHidden());
}

} // namespace

// A person with the keyboard alone: a new note by its key, written title
// and body, then found again through the palette after another note took
// the detail column.
TEST_F(MainWindowViewTest, KeyboardJourneyANoteWrittenIsFoundAgainThroughThePalette)
{
    startLocalVault();
    PellumCommands commands(*model, ui);
    // The commands need a menu bar in the active window for their keys to work, so this test
    // builds its own host in place of the fixture's window. The host is declared after the
    // commands and so is destroyed before them.
    QMainWindow host;
    commands.install(host.menuBar());
    // The host takes ownership with setCentralWidget(), so the view is not deleted by hand.
    auto *view = new MainWindowView(*model, ui);
    host.setCentralWidget(view);
    host.resize(1200, 800);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    settle();
    // Keys go to whatever has the focus, as they do for a user, and never to a widget chosen by
    // the test. A failed assertion in here leaves only the lambda, not the test.
    const auto press = [](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *to = QApplication::focusWidget();
        ASSERT_TRUE(to);
        QTest::keyClick(to, Qt::Key(key), mods);
    };
    const auto typeKeys = [](const QString &text) {
        QWidget *to = QApplication::focusWidget();
        ASSERT_TRUE(to);
        QTest::keyClicks(to, text);
    };
    MainWindowTestAccess::sidebar(view)->setFocus();
    // The sidebar may not accept the focus; the window then takes it, so the first key has
    // somewhere to go.
    if (!QApplication::focusWidget())
        host.setFocus();

    // Ctrl+N: a new note, open for writing with the keyboard in its title.
    press(Qt::Key_N, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(ui.selectedNoteID());
    const QString written = *ui.selectedNoteID();
    auto *editor = qobject_cast<NoteEditorView *>(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(view)));
    ASSERT_TRUE(editor);
    // The title field gets the focus some time after the note opens, and typing before that would
    // send the letters elsewhere.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == NotesTestAccess::titleField(editor); }));
    typeKeys(QStringLiteral("Alisveris"));
    // Return in the title goes on to the body.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor->bodyEdit(); }));
    typeKeys(QStringLiteral("sut ve ekmek"));
    // Writes the text without waiting for the editor's delay, so the vault can be checked right
    // away and the later search has the body to find.
    NotesTestAccess::saveNow(editor->editor());
    ASSERT_TRUE(vault().note(written));
    EXPECT_EQ(vault().note(written)->payload.title, QStringLiteral("Alisveris"));
    EXPECT_EQ(vault().note(written)->payload.body, QStringLiteral("sut ve ekmek"));

    // Another note takes the column.
    press(Qt::Key_N, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(ui.selectedNoteID());
    // The second new note has taken the detail column, so finding the first one again below really
    // has to bring it back.
    EXPECT_NE(*ui.selectedNoteID(), written);

    // Ctrl+K, a word of the body, Return: the written note is shown again.
    press(Qt::Key_K, Qt::ControlModifier);
    settle();
    auto *palette = qobject_cast<CommandPalette *>(MainWindowTestAccess::palette(view));
    ASSERT_TRUE(palette);
    ASSERT_TRUE(ui.showPalette());
    EXPECT_EQ(QApplication::focusWidget(), MainWindowTestAccess::searchField(palette));
    // The word stands only in the body, "sut ve ekmek", and not in the title "Alisveris", so a
    // match shows that the palette searches the text of notes.
    typeKeys(QStringLiteral("ekmek"));
    // Return waits for the notes of the query, searched on the job pool.
    press(Qt::Key_Return);
    // The palette closes only once the search has come in and its match has been opened, so the
    // wait covers both.
    EXPECT_TRUE(waitUntil([&] { return !ui.showPalette(); }));
    settle();
    EXPECT_EQ(ui.selectedNoteID(), written);
    EXPECT_EQ(ui.scope(), NoteScope::all());
    // The keyboard is not left on the hidden palette.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // A hidden palette that kept the focus would swallow the next keys, so the focus has to lie
    // outside it.
    EXPECT_FALSE(palette->isAncestorOf(focus));
}

TEST_F(MainWindowViewTest, PasswordSearchHandsDownToTheListAndEscapeClearsIt)
{
    startLocalVault();
    // The titles are picked for the searches below: "bu" matches only "Bulut", as "Banka" and
    // "Posta" do not contain it.
    for (const char *title : { "Banka", "Bulut", "Posta" }) {
        PasswordPayload p;
        p.title = QString::fromLatin1(title);
        p.password = QStringLiteral("x");
        vault().addPassword(p);
    }
    PasswordListColumn column(*model, ui);
    column.resize(360, 700);
    column.show();
    // The column is a window of its own here and must be active before the keys and the focus can
    // be tested.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&column));
    QLineEdit *search = MainWindowTestAccess::searchField(column)->lineEdit();
    QListView *list = MainWindowTestAccess::list(column)->listView();
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("bu"));
    EXPECT_EQ(MainWindowTestAccess::state(column)->search(), QStringLiteral("bu"));
    ASSERT_EQ(list->model()->rowCount(), 1);
    // Down goes into the matches, Return opens the current one.
    QTest::keyClick(search, Qt::Key_Down);
    // Down in the field moves the focus to the list, so the matches can be reached without the
    // mouse or Tab.
    EXPECT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(ui.selectedPasswordID());
    EXPECT_EQ(vault().password(*ui.selectedPasswordID())->payload.title, QStringLiteral("Bulut"));
    // Escape in the list clears the search; the keyboard stays in the list.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(MainWindowTestAccess::searchField(column)->text().isEmpty());
    EXPECT_TRUE(MainWindowTestAccess::state(column)->search().isEmpty());
    // All three entries are back, so the filter itself was cleared and not just the text in the
    // field.
    EXPECT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(QApplication::focusWidget(), list);
    // And in the field itself.
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("po"));
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(MainWindowTestAccess::searchField(column)->text().isEmpty());
    // Escape clears the text but leaves the focus where it was pressed: here in the field, above
    // in the list.
    EXPECT_EQ(QApplication::focusWidget(), search);
}
