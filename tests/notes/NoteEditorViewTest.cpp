#include "notes/NoteEditorView.h"

#include "app/ui/ConfirmSheet.h"

#include "app/model/UIState.h"
#include "app/ui/Callout.h"
#include "app/ui/ShownText.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "attachments/NoteLimits.h"
#include "markdown/MarkdownTestAccess.h"
#include "notes/EditorHeader.h"
#include "notes/FocusedNoteEditActions.h"
#include "notes/FormatToolbar.h"
#include "notes/MarkdownBodyView.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteTitleField.h"
#include "notes/NotesTestAccess.h"
#include "notes/TagArea.h"
#include "platform/ContinuousClock.h"
#include "support/ManualClock.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <random>

namespace pellum {
namespace {

using namespace Qt::StringLiterals;
using Field = NoteEditorController::Field;

// A CR LF note with a line separator and no-break spaces.
const QString kRawBody = u"bir\r\niki\u2028üç\u00A0dört\r\n\r\nbeş\rson"_s;

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

TEST(NoteBodyEdit, KeepsTheRawTextThroughTyping)
{
    NoteBodyEdit edit;
    edit.setRawText(kRawBody);
    QSignalSpy edited(&edit, &NoteBodyEdit::rawTextEdited);
    // The caret after "iki" (raw offset 8), one key.
    edit.placeCaret(8);
    EXPECT_EQ(NotesTestAccess::caretOffset(edit), 8);
    QTest::keyClick(&edit, Qt::Key_X, Qt::NoModifier, 0);
    ASSERT_EQ(edited.count(), 1);
    QString expected = kRawBody;
    expected.insert(8, QLatin1Char('x'));
    EXPECT_EQ(edit.rawText(), expected);
    // Return adds a line feed; backspace over a CR LF takes the pair.
    edit.placeCaret(expected.indexOf(u"beş"_s));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QString joined = expected;
    joined.remove(expected.indexOf(u"beş"_s) - 2, 2);
    EXPECT_EQ(edit.rawText(), joined);
    QTest::keyClick(&edit, Qt::Key_Return);
    QString split = joined;
    split.insert(joined.indexOf(u"beş"_s), QLatin1Char('\n'));
    EXPECT_EQ(edit.rawText(), split);
    // Typing after the lone CR's line starts keeps the CR.
    EXPECT_TRUE(edit.rawText().contains(u"beş\rson"_s));
    EXPECT_EQ(edit.document()->characterCount() - 1, edit.rawText().size() - edit.rawText().count(u"\r\n"_s));
}

// What the document must show for a raw text without no-break spaces: one
// block break for a CR LF, a lone CR or LF.
QString shownForm(QString raw)
{
    raw.replace(u"\r\n"_s, u"\n"_s);
    raw.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return raw;
}

TEST(NoteBodyEdit, LineBreakPairsFollowEveryEdit)
{
    // Keys and model changes at random places of a text full of CR LF,
    // lone CRs and LFs: after each, the document shows the raw text and
    // every caret offset outside a CR LF maps there and back.
    std::mt19937 random(7);
    const auto below = [&random](qsizetype n) {
        return n <= 0 ? qsizetype(0) : static_cast<qsizetype>(random() % static_cast<std::uint32_t>(n));
    };
    const QStringList pieces = { u"\r\n"_s, u"\r"_s, u"\n"_s, u"ab"_s, u"\r\n\r\n"_s, u"x\r"_s, u"\ny"_s };
    NoteBodyEdit edit;
    QString raw;
    for (int i = 0; i < 40; ++i)
        raw += pieces[below(pieces.size())];
    edit.setRawText(raw);
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const qsizetype at = below(edit.rawText().size() + 1);
        if (step % 3 == 0) {
            QString changed = edit.rawText();
            changed.replace(at, below(4), pieces[below(pieces.size())]);
            edit.setRawText(changed);
            ASSERT_EQ(edit.rawText(), changed);
        } else {
            edit.placeCaret(at);
            const Qt::Key keys[] = { Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Q };
            QTest::keyClick(&edit, keys[below(4)]);
        }
        const QString now = edit.rawText();
        ASSERT_EQ(edit.document()->toPlainText(), shownForm(now));
        for (qsizetype offset = 0; offset <= now.size(); ++offset) {
            if (offset > 0 && offset < now.size() && now[offset - 1] == QLatin1Char('\r') && now[offset] == QLatin1Char('\n'))
                continue;
            edit.placeCaret(offset);
            ASSERT_EQ(NotesTestAccess::caretOffset(edit), offset);
        }
    }
}

TEST(NoteBodyEdit, ModelChangesReplaceOnlyWhatDiffers)
{
    NoteBodyEdit edit;
    edit.setRawText(kRawBody);
    edit.placeCaret(2);
    QSignalSpy edited(&edit, &NoteBodyEdit::rawTextEdited);
    QString changed = kRawBody;
    changed.replace(u"son"_s, u"sonra"_s);
    edit.setRawText(changed);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(edit.rawText(), changed);
    EXPECT_EQ(NotesTestAccess::caretOffset(edit), 2); // the caret stayed
    // A CR LF turned into a lone LF and back.
    QString lf = changed;
    lf.replace(0, 5, u"bir\niki"_s.first(4));
    edit.setRawText(lf);
    EXPECT_EQ(edit.document()->characterCount() - 1, lf.size() - lf.count(u"\r\n"_s));
    edit.setRawText(changed);
    EXPECT_EQ(edit.rawText(), changed);
    EXPECT_EQ(edit.document()->firstBlock().text(), u"bir"_s);
}

TEST(NoteBodyEdit, CaretSnapsToTheStartOfACharacter)
{
    struct Case {
        QString text;
        qsizetype offset;
        qsizetype snapped;
    };
    const std::vector<Case> cases = {
        { u"😀x"_s, 1, 0 }, // inside a surrogate pair
        { u"a\r\nb"_s, 2, 1 }, // between CR and LF
        { u"e\u0301x"_s, 1, 0 }, // inside a letter with its accent
        { u"👨‍👩‍👧‍👦x"_s, 5, 0 }, // inside an emoji ZWJ sequence
        { u"🇹🇷🇩🇪"_s, 6, 4 }, // inside the second flag
        { u"👍🏽x"_s, 2, 0 }, // between an emoji and its skin tone
        // Far into a long run of flags or a long ZWJ sequence.
        { u"🇹🇷"_s.repeated(40), 122, 120 },
        { (u"👩\u200D"_s.repeated(24) + u"👩"_s), 70, 0 },
        { u"abc"_s, -4, 0 },
        { u"abc"_s, 99, 3 },
        { u"😀x"_s, 2, 2 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteBodyEdit::snappedOffset(c.text, c.offset), c.snapped) << c.offset;
    // Undoing 🈀 back to 😀 asks for offset 1; typing there keeps both characters whole.
    NoteBodyEdit edit;
    edit.setRawText(u"😀"_s);
    edit.placeCaret(1);
    QTest::keyClicks(&edit, u"a"_s);
    EXPECT_EQ(edit.rawText(), u"a😀"_s);
}

TEST(NoteBodyEdit, LeavesUndoAndRedoOutOfItsContextMenu)
{
    NoteBodyEdit edit;
    QMenu *menu = edit.createStandardContextMenu();
    ASSERT_TRUE(menu->findChild<QAction *>(u"edit-undo"_s));
    removeUndoRedoActions(menu);
    for (QAction *a : menu->actions())
        EXPECT_TRUE(a->objectName() != u"edit-undo"_s && a->objectName() != u"edit-redo"_s);
    delete menu;
}

// The top of every visual line of an editor, in viewport coordinates.
std::vector<int> lineTops(NoteBodyEdit &edit)
{
    std::vector<int> tops;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        edit.document()->documentLayout()->blockBoundingRect(block); // lays the block out
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            QTextCursor at(edit.document());
            at.setPosition(block.position() + block.layout()->lineAt(i).textStart());
            tops.push_back(edit.cursorRect(at).top());
        }
    }
    return tops;
}

TEST(NoteBodyEdit, LinesStandApartByTheLineSpacingThroughEveryEdit)
{
    // Two editors of one text, one with room between lines: the n-th line
    // of the spaced one sits n times the spacing lower, wrapped lines and
    // line breaks alike, after typing, pasting and the model's changes.
    const QString paragraph = u"Bugün önemli bir toplantı var; gündem şöyle: bütçe, takvim ve işe alım. "_s.repeated(3);
    NoteBodyEdit plain;
    NoteBodyEdit spaced;
    spaced.setLineSpacing(5);
    for (NoteBodyEdit *edit : { &plain, &spaced }) {
        edit->resize(360, 900);
        edit->show();
        edit->setRawText(u"başlık\r\n"_s + paragraph + u"\n- [ ] süt\n\nson"_s);
    }
    settle();
    const auto expectSpaced = [&](const char *step) {
        SCOPED_TRACE(step);
        settle();
        const std::vector<int> shifted = lineTops(spaced);
        const std::vector<int> base = lineTops(plain);
        ASSERT_EQ(shifted.size(), base.size());
        ASSERT_GT(shifted.size(), 6U); // the paragraph wraps
        for (std::size_t i = 0; i < base.size(); ++i)
            EXPECT_EQ(shifted[i] - base[i], 5 * static_cast<int>(i)) << "line " << i;
    };
    expectSpaced("loaded");

    for (NoteBodyEdit *edit : { &plain, &spaced }) {
        edit->placeCaret(3);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, u"yeni satir"_s);
    }
    expectSpaced("typed");

    QApplication::clipboard()->setText(u"bir\niki\r\nüç\n"_s);
    for (NoteBodyEdit *edit : { &plain, &spaced }) {
        edit->placeCaret(edit->rawText().indexOf(u"son"_s));
        edit->paste();
    }
    expectSpaced("pasted");

    const QString changed = u"model\n\n"_s + spaced.rawText() + u"\nsonra\ndaha sonra"_s;
    plain.setRawText(changed);
    spaced.setRawText(changed);
    expectSpaced("changed by the model");

    // The editor does not let its own lines run under the spacing: taking
    // it away brings them back together.
    spaced.setLineSpacing(0);
    settle();
    EXPECT_EQ(lineTops(spaced), lineTops(plain));
}

TEST(NoteBodyEdit, AClickBetweenTwoLinesLandsOnTheLineBelow)
{
    NoteBodyEdit edit;
    edit.setLineSpacing(5);
    edit.resize(500, 400);
    edit.show();
    edit.setRawText(u"ilk satır burada\nikinci satır burada"_s);
    settle();
    QTextCursor second(edit.document());
    second.setPosition(edit.document()->findBlockByNumber(1).position());
    const QRect line = edit.cursorRect(second);
    QTextCursor word = second;
    word.movePosition(QTextCursor::NextWord);
    const int x = edit.cursorRect(word).left() + 2;
    // Two points above the second line's top: in the room between lines.
    for (const int y : { line.top() - 2, line.top() + line.height() / 2 }) {
        SCOPED_TRACE(y);
        edit.placeCaret(0);
        QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
        EXPECT_EQ(NotesTestAccess::caretOffset(edit), word.position());
    }
}

// The AI polish as the header sees it: a key hint set by the test, its
// changes announced to whoever watches.
class HintedPolish final : public EditorAIPolish {
public:
    explicit HintedPolish(Vault *vault)
        : vault_(vault)
    { }
    std::optional<QString> keyHint() const override { return hint_; }
    void watchKeyHint(QObject *context, std::function<void()> changed) override
    {
        watchers_.emplace_back(QPointer<QObject>(context), std::move(changed));
    }
    Vault *currentVault() const override { return vault_; }
    QCoro::Task<QString> polish(QString, QString body) override { co_return body; }

    void setHint(std::optional<QString> hint)
    {
        if (hint == hint_)
            return;
        hint_ = std::move(hint);
        for (const auto &[context, changed] : watchers_)
            if (context)
                changed();
    }

private:
    Vault *vault_;
    std::optional<QString> hint_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> watchers_;
};

class EditorViewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LocalStore store { std::nullopt };
    Vault vault { store, test::testKey(), [] { return test::at("2024-06-01T12:00:00Z"); } };
    test::ManualContinuousClock clock;
    UIState ui { &clock };

    std::unique_ptr<NoteEditorView> makeView(const QString &id, bool startEditing, EditorAIPolish *polish = nullptr)
    {
        NoteEditorController::Environment env;
        env.ui = &ui;
        env.clock = &clock;
        env.features.aiPolish = polish;
        auto view = std::make_unique<NoteEditorView>(id, startEditing, env, NoteEditorView::Options {}, &vault);
        view->resize(900, 700);
        view->show();
        QApplication::setActiveWindow(view.get());
        settle();
        return view;
    }
};

TEST_F(EditorViewTest, OneKeystrokeChangesOnlyTheTypedCharacter)
{
    const QString id = vault.createNote(u"Başlık"_s, kRawBody).id;
    auto view = makeView(id, true);
    ASSERT_TRUE(view->editor().editing());
    view->bodyEdit()->placeCaret(kRawBody.size());
    QTest::keyClick(view->bodyEdit(), Qt::Key_Exclam, Qt::NoModifier, 0);
    EXPECT_EQ(view->editor().text(), kRawBody + u"!"_s);
    NotesTestAccess::flush(view->editor(), EditorFlushReason::background);
    EXPECT_EQ(vault.note(id)->payload.body, kRawBody + u"!"_s);
}

TEST_F(EditorViewTest, CtrlZReachesTheHistoryFromTitleAndBody)
{
    const QString id = vault.createNote(u"Başlık"_s, u"gövde"_s).id;
    auto view = makeView(id, true);
    // In the body, without a menu command: the key reaches the history.
    view->bodyEdit()->setFocus();
    settle();
    EXPECT_EQ(view->editor().focus(), Field::body);
    view->bodyEdit()->placeCaret(5);
    QTest::keyClicks(view->bodyEdit(), u" yeni"_s);
    EXPECT_EQ(view->editor().text(), u"gövde yeni"_s);
    QTest::keyClick(view->bodyEdit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->editor().text(), u"gövde"_s);
    EXPECT_EQ(view->bodyEdit()->rawText(), u"gövde"_s);
    QTest::keyClick(view->bodyEdit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->editor().text(), u"gövde yeni"_s);

    // In the title, with a window command on Ctrl+Z as the menu has: the
    // field refuses the shortcut, so the command runs the published undo.
    int menuUndos = 0;
    QAction undo(view.get());
    undo.setShortcut(QKeySequence::Undo);
    QObject::connect(&undo, &QAction::triggered, [&menuUndos] {
        ++menuUndos;
        if (const auto &a = FocusedNoteEditActions::instance().current())
            a->undo();
    });
    view->addAction(&undo);
    NotesTestAccess::titleField(view)->setFocus();
    settle();
    EXPECT_EQ(view->editor().focus(), Field::title);
    NotesTestAccess::titleField(view)->moveCursor(QTextCursor::End);
    QTest::keyClicks(NotesTestAccess::titleField(view), u"!"_s);
    EXPECT_EQ(view->editor().title(), u"Başlık!"_s);
    QTest::keyClick(NotesTestAccess::titleField(view), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(menuUndos, 1);
    EXPECT_EQ(view->editor().title(), u"Başlık"_s);
    EXPECT_EQ(NotesTestAccess::text(NotesTestAccess::titleField(view)), u"Başlık"_s);
}

TEST_F(EditorViewTest, UndoAndRedoPutTheCaretWhereTheTextChanged)
{
    const QString id = vault.createNote(u"Başlık"_s, u"01234567"_s).id;
    auto view = makeView(id, true);
    NoteBodyEdit *body = view->bodyEdit();
    body->setFocus();
    settle();
    body->placeCaret(5);
    QTest::keyClicks(body, u"abc"_s);
    ASSERT_EQ(body->rawText(), u"01234abc567"_s);
    body->placeCaret(0); // the caret moved away before the undo
    view->editor().undo();
    EXPECT_EQ(body->rawText(), u"01234567"_s);
    EXPECT_EQ(NotesTestAccess::caretOffset(body), 5);
    body->placeCaret(8);
    view->editor().redo();
    EXPECT_EQ(body->rawText(), u"01234abc567"_s);
    EXPECT_EQ(NotesTestAccess::caretOffset(body), 8);
}

TEST_F(EditorViewTest, TitleWrapsAndGrowsAndReturnMovesToTheBody)
{
    const QString id = vault.createNote(u"Kısa"_s, u"gövde"_s).id;
    auto view = makeView(id, true);
    QWidget *title = NotesTestAccess::titleField(view);
    const int oneLine = title->height();
    view->editor().setTitle(u"Çok uzun bir başlık "_s.repeated(12));
    settle();
    EXPECT_GT(title->height(), 2 * oneLine); // every line shown, growing downward
    // The body moves down below it.
    EXPECT_LE(title->mapTo(view.get(), QPoint(0, title->height())).y(),
        view->bodyEdit()->mapTo(view.get(), QPoint(0, 0)).y());
    view->editor().setTitle(u"Kısa"_s);
    settle();
    EXPECT_EQ(title->height(), oneLine);

    title->setFocus();
    settle();
    QTest::keyClick(title, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->editor().title(), u"Kısa"_s); // no line break in the title
    EXPECT_EQ(view->editor().focus(), Field::body);
    EXPECT_TRUE(view->bodyEdit()->hasFocus());
}

TEST_F(EditorViewTest, ReadingModeRendersAndTogglesTasks)
{
    const QString id = vault.createNote(u"Liste"_s, u"- [ ] süt\n- [ ] ekmek"_s).id;
    auto view = makeView(id, false);
    EXPECT_FALSE(view->editor().editing());
    EXPECT_TRUE(NotesTestAccess::renderedBody(view)->isVisible());
    EXPECT_EQ(NotesTestAccess::renderedBody(view)->text(), u"- [ ] süt\n- [ ] ekmek"_s);
    view->editor().toggleTask(1);
    EXPECT_EQ(view->editor().text(), u"- [ ] süt\n- [x] ekmek"_s);
    EXPECT_EQ(NotesTestAccess::renderedBody(view)->text(), view->editor().text());
    EXPECT_FALSE(view->editor().editing());
    // Tags show as chips; the first in the accent colours.
    NotesTestAccess::setTags(view->editor(), { u"iş"_s, u"okul"_s });
    ASSERT_EQ(NotesTestAccess::chips(NotesTestAccess::tagArea(view)).size(), 2);
    EXPECT_EQ(NotesTestAccess::shownText(NotesTestAccess::chips(NotesTestAccess::tagArea(view)).first()), u"#iş"_s);
    EXPECT_TRUE(NotesTestAccess::isFirst(NotesTestAccess::chips(NotesTestAccess::tagArea(view)).first()));
    EXPECT_FALSE(
        NotesTestAccess::removeButton(NotesTestAccess::chips(NotesTestAccess::tagArea(view)).first())); // no cross in reading mode
    EXPECT_TRUE(NotesTestAccess::addButton(NotesTestAccess::tagArea(view)));
    view->editor().beginEditing();
    settle();
    EXPECT_TRUE(view->bodyEdit()->isVisible());
    EXPECT_EQ(NotesTestAccess::breadcrumbNotebook(NotesTestAccess::header(view)), u"Pellum yok"_s);
    EXPECT_EQ(NotesTestAccess::saveStateText(NotesTestAccess::header(view)), u"Kaydediliyor"_s);
}

// Where a widget stands in the editor.
QRect placeIn(QWidget *w, QWidget *view)
{
    return QRect(w->mapTo(view, QPoint(0, 0)), w->size());
}

TEST_F(EditorViewTest, SwitchingModesMovesNeitherTheTopBlockNorTheText)
{
    const QString id = vault.createNote(u"Başlık"_s, u"Düz bir paragraf."_s).id;
    auto view = makeView(id, true);
    const QRect titleEditing = placeIn(NotesTestAccess::titleField(view), view.get());
    const QRect metaEditing = placeIn(NotesTestAccess::metaLine(view), view.get());
    // Where the editor draws the body's first character.
    NoteBodyEdit *body = view->bodyEdit();
    QTextCursor start(body->document());
    const QPoint textEditing = body->viewport()->mapTo(view.get(), body->cursorRect(start).topLeft());

    view->editor().doneEditing();
    settle();
    ASSERT_FALSE(view->editor().editing());
    ASSERT_TRUE(NotesTestAccess::renderedBody(view)->isVisible());
    EXPECT_EQ(placeIn(NotesTestAccess::titleField(view), view.get()), titleEditing);
    EXPECT_EQ(placeIn(NotesTestAccess::metaLine(view), view.get()), metaEditing);
    const auto rows = NotesTestAccess::visibleRows(NotesTestAccess::renderedBody(view));
    ASSERT_FALSE(rows.isEmpty());
    const QPointF rowOrigin = rows.first().rect.topLeft() + QPointF(rows.first().textLeft, 0);
    const QPoint textReading = NotesTestAccess::renderedBody(view)->viewport()->mapTo(view.get(), rowOrigin.toPoint());
    EXPECT_LE(std::abs(textReading.x() - textEditing.x()), 1);
    EXPECT_LE(std::abs(textReading.y() - textEditing.y()), 1);
}

TEST_F(EditorViewTest, AWideAreaCentresTheColumnAndANarrowOneStepsTheTitleDown)
{
    const QString id = vault.createNote(u"Uzun bir başlık"_s, u"Düz bir paragraf."_s).id;
    for (const bool editing : { true, false }) {
        SCOPED_TRACE(editing ? "editing" : "reading");
        auto view = makeView(id, editing);
        // Focus mode's wide area: the 700-point column sits in the middle.
        view->resize(1600, 700);
        settle();
        const QRect title = placeIn(NotesTestAccess::titleField(view), view.get());
        const int left = title.left();
        const int right = view->width() - 1 - title.right();
        EXPECT_LE(std::abs(left - right), 12) << left << " " << right;
        EXPECT_GT(left, 400);
        const double full = themeFont(36, QFont::DemiBold).pointSizeF();
        EXPECT_EQ(NotesTestAccess::titleField(view)->font().pointSizeF(), full);

        // A small window's column: the title is smaller.
        view->resize(440, 600);
        settle();
        EXPECT_LT(NotesTestAccess::titleField(view)->font().pointSizeF(), themeFont(30, QFont::DemiBold).pointSizeF());
        // The header keeps room for the title: "Paylaş" shows its symbol.
        EXPECT_EQ(NotesTestAccess::shareButton(NotesTestAccess::header(view))->toolButtonStyle(), Qt::ToolButtonIconOnly)
            << NotesTestAccess::header(view)->width();
        view->resize(900, 700);
        settle();
        EXPECT_EQ(NotesTestAccess::titleField(view)->font().pointSizeF(), full);
        EXPECT_EQ(NotesTestAccess::shareButton(NotesTestAccess::header(view))->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    }
    EXPECT_EQ(NoteEditorView::titlePointSize(700), 36);
    EXPECT_EQ(NoteEditorView::titlePointSize(500), 30);
    EXPECT_EQ(NoteEditorView::titlePointSize(400), 26);
    EXPECT_EQ(NoteEditorView::titlePointSize(300), 22);
}

TEST_F(EditorViewTest, InReadingModeTheBottomBarNeverCoversText)
{
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i)
        paragraphs << u"Paragraf %1: okunacak uzun bir metnin bir parçası."_s.arg(i);
    const QString id = vault.createNote(u"Uzun not"_s, paragraphs.join(u"\n\n"_s)).id;
    auto view = makeView(id, false);
    view->resize(640, 480);
    settle();
    QScrollArea *scroller = NotesTestAccess::readingScroller(view);
    ASSERT_TRUE(NotesTestAccess::toolbar(view)->isVisible());
    const int barTop = NotesTestAccess::toolbar(view)->mapTo(view.get(), QPoint(0, 0)).y();
    const int viewportBottom = scroller->viewport()->mapTo(view.get(), QPoint(0, scroller->viewport()->height())).y();
    EXPECT_LE(viewportBottom, barTop);
}

// In editing mode the body ends at least 80 points above the area's bottom
// edge and above the floating bar: the line typed at the end of a long note
// stays in view. A window too narrow for the full bar gets its compact form,
// which stays inside the window.
TEST_F(EditorViewTest, InEditingModeTheBarNeverCoversTheBodyAndFitsTheWidth)
{
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines << u"Satır %1: yazılmakta olan uzun bir notun bir satırı."_s.arg(i);
    const QString id = vault.createNote(u"Uzun not"_s, lines.join(u"\n"_s)).id;
    auto view = makeView(id, true);
    struct Case {
        QSize size;
        bool compact;
    };
    for (const Case &c : { Case { QSize(900, 700), false }, Case { QSize(420, 560), true } }) {
        SCOPED_TRACE(c.size.width());
        view->resize(c.size);
        settle();
        FormatToolbar *bar = NotesTestAccess::toolbar(view);
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->config().compact, c.compact);
        const QRect barRect(bar->mapTo(view.get(), QPoint(0, 0)), bar->size());
        EXPECT_GE(barRect.left(), 0);
        EXPECT_LE(barRect.right(), view->width() - 1);
        NoteBodyEdit *body = view->bodyEdit();
        body->placeCaret(body->rawText().size());
        settle();
        const int bodyBottom = body->mapTo(view.get(), QPoint(0, body->height())).y();
        EXPECT_LE(bodyBottom, barRect.top());
        const QWidget *area = NotesTestAccess::pages(view);
        EXPECT_LE(bodyBottom, area->mapTo(view.get(), QPoint(0, area->height())).y() - 80);
        // The caret's line, at the end of the text, is inside the body.
        const QRect caret = body->cursorRect();
        EXPECT_LE(body->viewport()->mapTo(view.get(), caret.bottomLeft()).y(), barRect.top());
    }
}

// The format bar's buttons, which Tab reaches after the body, are in what a
// screen reader sees of the window, each by its name.
TEST_F(EditorViewTest, TheFormatBarsButtonsAreInTheAccessibilityTree)
{
    const QString id = vault.createNote(u"Başlık"_s, u"gövde"_s).id;
    auto view = makeView(id, true);
    settle();
    ASSERT_TRUE(NotesTestAccess::toolbar(view)->isVisible());
    QStringList names;
    std::function<void(QAccessibleInterface *)> collect = [&](QAccessibleInterface *node) {
        if (!node)
            return;
        names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            collect(node->child(i));
    };
    collect(QAccessible::queryAccessibleInterface(view.get()));
    for (const QString &name : { u"Geri al"_s, u"Bağlantı"_s, u"Görsel ekle"_s })
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
}

// The tags by keyboard alone: Tab from the title reaches "+ Etiket",
// Return opens the field, Return adds the tag and leaves the focus on the
// button, Tab goes on to the body, and Tab leaves the body without typing a
// tab character into the note.
TEST_F(EditorViewTest, TagsAreReachedAndAddedByKeyboard)
{
    const QString id = vault.createNote(u"Başlık"_s, u"gövde"_s).id;
    auto view = makeView(id, true);
    view->activateWindow();
    NotesTestAccess::titleField(view)->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), NotesTestAccess::titleField(view));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *add = NotesTestAccess::addButton(NotesTestAccess::tagArea(view));
    ASSERT_TRUE(add);
    ASSERT_EQ(QApplication::focusWidget(), add);
    QTest::keyClick(add, Qt::Key_Return);
    settle();
    QLineEdit *field = NotesTestAccess::tagArea(view)->field();
    ASSERT_TRUE(field);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, u"ev"_s);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->editor().tags(), QStringList { u"ev"_s });
    add = NotesTestAccess::addButton(NotesTestAccess::tagArea(view));
    ASSERT_TRUE(add);
    EXPECT_EQ(QApplication::focusWidget(), add) << "the focus went nowhere after adding the tag";
    // The chip's cross, then the button, then the body.
    for (int i = 0; i < 4 && QApplication::focusWidget() != view->bodyEdit(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view->bodyEdit());
    QTest::keyClick(view->bodyEdit(), Qt::Key_Tab);
    EXPECT_EQ(view->editor().text(), u"gövde"_s);
    EXPECT_NE(QApplication::focusWidget(), view->bodyEdit());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), view->bodyEdit());
}

// Keys as the window system hands them over: each to whatever has the focus.
void typeIntoWindow(QWidget *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

// Whatever lands while a tag is typed (the editor's own delayed save,
// another device's tag after it, the dark appearance) leaves the tag field alone:
// the same field keeps its text, its caret and the focus, and not a key
// reaches the body.
TEST_F(EditorViewTest, WhatLandsWhileATagIsTypedLeavesTheFieldAlone)
{
    struct Case {
        const char *what;
        std::function<void(const QString &id, QWidget *window)> land;
        bool changesTheStoredNote;
        QStringList tags;
    };
    const std::vector<Case> cases {
        { "the editor's own save",
            [this](const QString &, QWidget *) {
                clock.advance(std::chrono::milliseconds(500));
                settle();
            },
            true, { u"market"_s } },
        { "the editor's own save, then another device's tag",
            [this](const QString &id, QWidget *) {
                clock.advance(std::chrono::milliseconds(500));
                settle();
                vault.updateNote(id, [](NotePayload &p) { p.tags = QStringList { u"uzak"_s }; });
                settle();
            },
            true, { u"uzak"_s, u"market"_s } },
        { "the dark appearance",
            [](const QString &, QWidget *window) {
                setForcedAppearance(window, Appearance::dark);
                settle();
            },
            false, { u"market"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = vault.createNote(u"Alışveriş"_s, u"Domates"_s).id;
        auto view = makeView(id, true);
        view->activateWindow();
        QSignalSpy stored(&view->editor(), &NoteEditorController::storedChanged);
        // The body typed into, then "Etiket" clicked at once: the body's
        // delayed save is still to come.
        view->bodyEdit()->setFocus();
        settle();
        view->bodyEdit()->placeCaret(7);
        typeIntoWindow(view.get(), u" al"_s);
        ASSERT_EQ(view->editor().text(), u"Domates al"_s);
        QWidget *add = NotesTestAccess::addButton(NotesTestAccess::tagArea(view));
        ASSERT_TRUE(add);
        QTest::mouseClick(add, Qt::LeftButton);
        settle();
        const QPointer<QLineEdit> field = NotesTestAccess::tagArea(view)->field();
        ASSERT_TRUE(field);
        ASSERT_EQ(QApplication::focusWidget(), field.data());
        // "mket", the caret back after the "m", then what lands, then "ar".
        typeIntoWindow(view.get(), u"mket"_s);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(view->windowHandle(), Qt::Key_Left);
        ASSERT_EQ(field->cursorPosition(), 1);
        const qsizetype storedBefore = stored.size();
        c.land(id, view.get());
        if (c.changesTheStoredNote) {
            ASSERT_GT(stored.size(), storedBefore) << "nothing landed";
        }
        typeIntoWindow(view.get(), u"ar"_s);
        ASSERT_TRUE(field) << "the tag field was destroyed";
        EXPECT_EQ(NotesTestAccess::tagArea(view)->field(), field.data());
        EXPECT_EQ(field->text(), u"market"_s);
        EXPECT_EQ(field->cursorPosition(), 3);
        EXPECT_EQ(QApplication::focusWidget(), field.data());
        EXPECT_EQ(view->editor().focus(), Field::tag);
        EXPECT_EQ(view->editor().newTag(), u"market"_s);
        EXPECT_EQ(view->editor().text(), u"Domates al"_s);
        EXPECT_EQ(view->bodyEdit()->rawText(), u"Domates al"_s);
        EXPECT_EQ(field->styleSheet().contains(Palette::of(Appearance::dark).chip.name(QColor::HexArgb)),
            appearanceOf(view.get()) == Appearance::dark);
        QTest::keyClick(view->windowHandle(), Qt::Key_Return);
        settle();
        EXPECT_EQ(view->editor().tags(), c.tags);
        QStringList chips;
        for (TagChip *chip : NotesTestAccess::chips(NotesTestAccess::tagArea(view)))
            chips << NotesTestAccess::shownText(chip);
        QStringList shown;
        for (const QString &tag : c.tags)
            shown << u"#"_s + tag;
        EXPECT_EQ(chips, shown);
    }
}

// A tag removed by the keyboard (Space on its cross) takes only its own
// chip: the others stay as they were, the next one becomes the first, and
// the focus stays in the row on the button instead of falling through to
// the body.
TEST_F(EditorViewTest, ATagRemovedByItsCrossTakesOnlyItsChipAndKeepsTheKeyboardInTheRow)
{
    const QString id = vault.createNote(u"Başlık"_s, u"gövde"_s, {}, { u"ev"_s, u"iş"_s, u"okul"_s }).id;
    auto view = makeView(id, true);
    view->activateWindow();
    TagArea *area = NotesTestAccess::tagArea(view);
    const QList<TagChip *> before = NotesTestAccess::chips(area);
    ASSERT_EQ(before.size(), 3);
    NotesTestAccess::removeButton(before.first())->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClick(view->windowHandle(), Qt::Key_Space);
    settle();
    EXPECT_EQ(view->editor().tags(), (QStringList { u"iş"_s, u"okul"_s }));
    const QList<TagChip *> after = NotesTestAccess::chips(area);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after.at(0), before.at(1));
    EXPECT_EQ(after.at(1), before.at(2));
    EXPECT_TRUE(NotesTestAccess::isFirst(after.at(0)));
    EXPECT_FALSE(NotesTestAccess::isFirst(after.at(1)));
    EXPECT_EQ(QApplication::focusWidget(), NotesTestAccess::addButton(area));
    QTest::keyClick(view->windowHandle(), Qt::Key_Space);
    settle();
    EXPECT_EQ(view->editor().text(), u"gövde"_s);
    EXPECT_TRUE(area->field()) << "Space on the button opens the field";
}

// The header's buttons answer Return as Space: "…" opens its menu, whose
// first entry is the notebook.
TEST_F(EditorViewTest, TheMoreMenuOpensWithReturn)
{
    const QString id = vault.createNote(u"Başlık"_s, u"gövde"_s).id;
    auto view = makeView(id, false);
    view->activateWindow();
    QToolButton *more = NotesTestAccess::header(view)->moreButton();
    more->setFocus(Qt::TabFocusReason);
    QPointer<QMenu> shown;
    QTimer::singleShot(0, [&] {
        shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (shown)
            shown->close();
    });
    QTest::keyClick(more, Qt::Key_Return);
    settle();
    ASSERT_TRUE(shown);
    ASSERT_FALSE(shown->actions().isEmpty());
    EXPECT_TRUE(shown->actions().first()->menu());
}

TEST_F(EditorViewTest, ReadingModeScrollsTheWholeColumn)
{
    QStringList paragraphs;
    for (int i = 0; i < 60; ++i)
        paragraphs << u"Paragraf %1: okunacak uzun bir metnin bir parçası."_s.arg(i);
    const QString id = vault.createNote(u"Uzun not"_s, paragraphs.join(u"\n\n"_s)).id;
    auto view = makeView(id, false);
    settle();
    MarkdownBodyView *rendered = NotesTestAccess::renderedBody(view);
    QScrollArea *scroller = NotesTestAccess::readingScroller(view);
    ASSERT_TRUE(scroller->isVisible());
    // The body has no box of its own: it is as tall as its text and the
    // column's scroller moves it together with the title.
    EXPECT_EQ(rendered->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(rendered->height(), static_cast<int>(rendered->contentHeight()));
    EXPECT_GT(rendered->height(), view->height());
    EXPECT_GT(scroller->width(), view->width() - 30); // the whole editing area
    ASSERT_GT(scroller->verticalScrollBar()->maximum(), 0);
    // "Düzenle" follows the body's last row.
    const QRect bodyPlace = placeIn(rendered, scroller->widget());
    const QRect buttonPlace = placeIn(NotesTestAccess::editButton(view), scroller->widget());
    EXPECT_GE(buttonPlace.top(), bodyPlace.bottom());
    EXPECT_LE(buttonPlace.top() - bodyPlace.bottom(), 40);
    const int titleTop = NotesTestAccess::titleField(view)->mapTo(view.get(), QPoint(0, 0)).y();
    scroller->verticalScrollBar()->setValue(300);
    settle();
    EXPECT_EQ(NotesTestAccess::titleField(view)->mapTo(view.get(), QPoint(0, 0)).y(), titleTop - 300);

    // A short body: the button sits right under it, not at the area's foot.
    view->editor().setText(u"Kısa."_s);
    settle();
    const QRect shortBody = placeIn(rendered, scroller->widget());
    EXPECT_LE(placeIn(NotesTestAccess::editButton(view), scroller->widget()).top() - shortBody.bottom(), 40);
    EXPECT_LT(shortBody.height(), 80);
}

// A long note opens for reading with only the rows the column shows laid
// out, and without its editor's document; rows further down are laid out
// as the column scrolls to them, the body's height following them so that
// "Düzenle" stays under its last row. "Düzenle" gives the editor the whole
// text.
TEST_F(EditorViewTest, ALongNoteOpensForReadingWithTheRowsOnScreenOnly)
{
    QStringList paragraphs;
    for (int i = 0; i < 3000; ++i)
        paragraphs << u"Paragraf %1: okunacak çok uzun bir metnin, sütunun genişliğinde en az bir kez kırılan, "
                      "bir cümleden uzun bir parçası."_s.arg(i);
    const QString body = paragraphs.join(u"\n\n"_s);
    const QString id = vault.createNote(u"Çok uzun not"_s, body).id;
    auto view = makeView(id, false);
    settle();
    MarkdownBodyView *rendered = NotesTestAccess::renderedBody(view);
    QScrollArea *scroller = NotesTestAccess::readingScroller(view);
    ASSERT_TRUE(scroller->isVisible());
    EXPECT_LT(MarkdownTestAccess::renderCount(NotesTestAccess::cache(rendered)), 100);
    EXPECT_GT(rendered->height(), 3000 * 20);
    EXPECT_TRUE(view->bodyEdit()->rawText().isEmpty());

    // To the column's end, as far as it goes while the estimates there turn
    // exact.
    QScrollBar *bar = scroller->verticalScrollBar();
    for (int i = 0; i < 6; ++i) {
        bar->setValue(bar->maximum());
        settle();
    }
    EXPECT_LT(MarkdownTestAccess::renderCount(NotesTestAccess::cache(rendered)), 200);
    EXPECT_EQ(rendered->height(), static_cast<int>(std::ceil(rendered->contentHeight())));
    const QRect bodyPlace = placeIn(rendered, scroller->widget());
    const QRect buttonPlace = placeIn(NotesTestAccess::editButton(view), scroller->widget());
    EXPECT_GE(buttonPlace.top(), bodyPlace.bottom());
    EXPECT_LE(buttonPlace.top() - bodyPlace.bottom(), 40);
    EXPECT_TRUE(scroller->viewport()->rect().intersects(placeIn(NotesTestAccess::editButton(view), scroller->viewport())));

    QTest::mouseClick(NotesTestAccess::editButton(view), Qt::LeftButton);
    settle();
    ASSERT_TRUE(view->editor().editing());
    EXPECT_EQ(view->bodyEdit()->rawText(), body);
}

TEST_F(EditorViewTest, MissingNoteAndTrash)
{
    auto missing = makeView(u"yok"_s, false);
    EXPECT_TRUE(NotesTestAccess::showsMissingNote(missing));
    const QString id = vault.createNote(u"Eski"_s, u"metin"_s).id;
    vault.setDeleted(id, true);
    auto view = makeView(id, false);
    EXPECT_FALSE(NotesTestAccess::showsMissingNote(view));
    EXPECT_TRUE(NotesTestAccess::trashBand(view)->isVisible());
    EXPECT_FALSE(NotesTestAccess::titleField(view)->isEnabled());
    EXPECT_FALSE(NotesTestAccess::addButton(NotesTestAccess::tagArea(view)));
    EXPECT_FALSE(NotesTestAccess::editButton(view)->isVisible());
    EXPECT_FALSE(NotesTestAccess::pinButton(NotesTestAccess::header(view))->isEnabled());
}

// The question to move a note to the trash is a sheet whose window says
// what it asks; its button moves the note.
TEST_F(EditorViewTest, TheTrashQuestionNamesItsWindowAndItsButtonMovesTheNote)
{
    const QString id = vault.createNote(u"Eski"_s, u"metin"_s).id;
    auto view = makeView(id, false);
    view->editor().askToTrash();
    settle();
    auto *sheet = view->findChild<ConfirmSheet *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), u"Çöp kutusuna taşı"_s);
    EXPECT_EQ(sheet->accessibleName(), u"Not çöp kutusuna taşınsın mı?"_s);
    auto *trash = sheet->findChild<QAbstractButton *>(u"trashButton"_s);
    ASSERT_NE(trash, nullptr);
    trash->click();
    settle();
    EXPECT_TRUE(vault.note(id)->deleted);
}

TEST_F(EditorViewTest, ThePolishButtonFollowsTheStoredKey)
{
    const QString id = vault.createNote(u"Başlık"_s, u"metin"_s).id;
    HintedPolish polish(&vault);
    polish.setHint(u"…abcd"_s);
    auto view = makeView(id, true, &polish);
    QToolButton *button = NotesTestAccess::polishButton(NotesTestAccess::header(view));
    EXPECT_TRUE(button->isVisible());
    // The key removed (here or in the settings): the button goes at once,
    // and comes back with a new key.
    polish.setHint(std::nullopt);
    EXPECT_FALSE(button->isVisible());
    polish.setHint(u"…wxyz"_s);
    EXPECT_TRUE(button->isVisible());
}

// The editor's notice of a title or body too long to edit, when it shows.
Callout *tooLongNotice(NoteEditorView *view)
{
    auto *notice = view->findChild<Callout *>(u"tooLongNotice"_s);
    return notice && notice->isVisibleTo(view) ? notice : nullptr;
}

TEST_F(EditorViewTest, ANoteTooLongToEditOpensAtOnceReadOnlyAndKeepsEveryCharacter)
{
    // Four million units of title; a body of two million in lines of a
    // usual length with one line of half a million among them.
    const QString title = u"Çok uzun başlık "_s.repeated(250'000);
    const QString row = u"bir satır daha "_s.repeated(6) + u"\n"_s;
    const QString head = row.repeated(3'000);
    const QString body
        = head + QString(500'000, u'x') + u"\n"_s + row.repeated(20'000).first(2'000'000 - head.size() - 500'001);
    ASSERT_EQ(body.size(), 2'000'000);
    const QString id = vault.createNote(title, body).id;
    QElapsedTimer opening;
    opening.start();
    auto view = makeView(id, true);
    // Laid out in full, the title alone took minutes.
    EXPECT_LT(opening.elapsed(), 30'000);

    NoteEditorController &editor = view->editor();
    EXPECT_TRUE(editor.titleTooLong());
    EXPECT_TRUE(editor.bodyTooLong());
    EXPECT_FALSE(editor.editing()); // asked to edit, it only reads
    NoteTitleField *field = NotesTestAccess::titleField(view);
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(NotesTestAccess::text(field), shownPartOf(title, 300));
    EXPECT_TRUE(view->bodyEdit()->rawText().isEmpty());
    const QString rendered = NotesTestAccess::renderedBody(view)->text();
    EXPECT_TRUE(rendered.startsWith(head + QString(kShownParagraphChars, u'x') + u"…\n"_s + row));
    EXPECT_LE(rendered.size(), kMaxEditedBodyLength);
    ASSERT_TRUE(tooLongNotice(view.get()));
    EXPECT_EQ(tooLongNotice(view.get())->text().text,
        u"Bu notun başlığı ve metni burada düzenlenemeyecek kadar uzun; yalnızca başları gösteriliyor. "
        u"Tamamı olduğu gibi duruyor: “Dışa aktar” ya da “Metin olarak gönder” ile alabilirsin."_s);
    EXPECT_FALSE(NotesTestAccess::editButton(view)->isVisible());
    EXPECT_FALSE(NotesTestAccess::toolbar(view)->isVisibleTo(view.get()));
    EXPECT_EQ(NotesTestAccess::breadcrumbTitle(NotesTestAccess::header(view)), shownLine(title));

    // Neither field takes a change, by key or by command.
    field->setFocus();
    QTest::keyClicks(field, u"ek"_s);
    editor.beginEditing();
    editor.insertSnippet(FormatSnippet::task);
    editor.toggleTask(0);
    settle();
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(editor.title(), title);
    EXPECT_EQ(editor.text(), body);

    // A change elsewhere saves the note with its whole title and body.
    editor.togglePin();
    NotesTestAccess::flush(editor, EditorFlushReason::background);
    const auto stored = vault.note(id);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->payload.pinned);
    EXPECT_EQ(stored->payload.title, title);
    EXPECT_EQ(stored->payload.body, body);
}

TEST_F(EditorViewTest, OnlyTheFieldTooLongToEditIsReadOnly)
{
    const QString title = QString(NoteEditorController::kMaxEditedTitleLength + 1, u't');
    const QString id = vault.createNote(title, u"gövde"_s).id;
    auto view = makeView(id, true);
    NoteEditorController &editor = view->editor();
    EXPECT_TRUE(editor.titleTooLong());
    EXPECT_FALSE(editor.bodyTooLong());
    EXPECT_TRUE(editor.editing());
    ASSERT_TRUE(tooLongNotice(view.get()));
    EXPECT_TRUE(tooLongNotice(view.get())->text().text.startsWith(u"Bu notun başlığı burada"_s));
    view->bodyEdit()->placeCaret(5);
    QTest::keyClicks(view->bodyEdit(), u" yeni"_s);
    NotesTestAccess::flush(editor, EditorFlushReason::background);
    EXPECT_EQ(vault.note(id)->payload.body, u"gövde yeni"_s);
    EXPECT_EQ(vault.note(id)->payload.title, title);

    // A body that grows beyond the limit on another device: the editor
    // stops editing it and says why.
    const QString longBody = (u"uzak cihazdan gelen satır\n"_s).repeated(40'000);
    ASSERT_GT(longBody.size(), kMaxEditedBodyLength);
    vault.setBody(id, { u"Kısa başlık"_s, longBody, QString() });
    settle();
    EXPECT_FALSE(editor.titleTooLong());
    EXPECT_TRUE(editor.bodyTooLong());
    EXPECT_FALSE(editor.editing());
    EXPECT_FALSE(NotesTestAccess::titleField(view)->isReadOnly());
    EXPECT_EQ(NotesTestAccess::text(NotesTestAccess::titleField(view)), u"Kısa başlık"_s);
    ASSERT_TRUE(tooLongNotice(view.get()));
    EXPECT_TRUE(tooLongNotice(view.get())->text().text.startsWith(u"Bu notun metni burada"_s));

    // And back within it: the notice goes, and the body can be edited again.
    vault.setBody(id, { u"Kısa başlık"_s, u"kısa"_s, QString() });
    settle();
    EXPECT_FALSE(editor.bodyTooLong());
    EXPECT_FALSE(tooLongNotice(view.get()));
    editor.beginEditing();
    EXPECT_TRUE(editor.editing());
}

TEST_F(EditorViewTest, APasteMakesTheTitleNoLongerThanTheFieldEdits)
{
    const QString id = vault.createNote(u"Başlık"_s, u"gövde"_s).id;
    auto view = makeView(id, true);
    NoteTitleField *field = NotesTestAccess::titleField(view);
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(u" "_s + QString(10'000, u'y'));
    field->paste();
    EXPECT_EQ(view->editor().title().size(), NoteEditorController::kMaxEditedTitleLength);
    EXPECT_TRUE(view->editor().title().startsWith(u"Başlık yyy"_s));
    EXPECT_FALSE(view->editor().titleTooLong());
    // A selection replaced makes room as it goes.
    field->selectAll();
    QApplication::clipboard()->setText(u"Yeni"_s);
    field->paste();
    EXPECT_EQ(view->editor().title(), u"Yeni"_s);
}

} // namespace
} // namespace pellum
