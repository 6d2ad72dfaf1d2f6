/*
 * Opens sticky-note windows through a StickerWindowGroup and checks that they follow their note,
 * the lock state and the model's registry of open stickers. Changes reach a window through the
 * event loop, so the tests call settle(), or windowOf() which does it for them, before they look.
 * Three things belong together: the window, its registry entry and the on-top setting stored under
 * a key made from the note's id. When a window closes for good, the other two go with it, while
 * locking, hiding or minimising leaves the window and its entry in place.
 */
#include "notes/StickerWindow.h"

#include "NoteCardTestSupport.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/StickerRegistry.h"
#include "app/model/UIState.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/ShownText.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "attachments/NoteLimits.h"
#include "notes/MarkdownBodyView.h"
#include "notes/NoteCardParts.h"
#include "notes/NotesTestAccess.h"
#include "notes/StickerWindowChrome.h"
#include "vault/VaultTestAccess.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QWindow>

using namespace pellum;
using namespace pellum::test;

namespace {

// Records the windows it was asked to show on every workspace.
class RecordingChrome final : public StickerWindowChrome {
public:
    void showOnAllWorkspaces(QWindow *window) override { windows.append(window); }
    // Used for comparison only; the list does not own the windows.
    QList<QWindow *> windows;
};

class StickerWindowTest : public NoteViewsFixture {
protected:
    void SetUp() override
    {
        // The lock tests pass this same password to unlock().
        startLocalVault(QStringLiteral("parola"));
        // The callback takes the place of opening the main window and merely counts the requests.
        group = std::make_unique<StickerWindowGroup>(*model, chrome, [this] { ++mainWindowsOpened; });
    }
    void TearDown() override
    {
        // Drops the group while the model and the chrome still exist; settle() then carries out
        // the deletions this has posted.
        group.reset();
        settle();
    }

    Vault &vault() { return *model->vault(); }

    // Makes three passes, because handling one event can post another. Deferred deletes are then
    // sent by hand, since processEvents() does not carry out deleteLater() when no event loop is
    // running. The nullptr stands for every receiver.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString note(const QString &title, const QString &body = QStringLiteral("gövde"))
    {
        return vault().createNote(title, body, QStringLiteral("İş")).id;
    }

    // The window of the note after the event loop ran, or none once closed.
    StickerWindow *windowOf(const QString &id)
    {
        settle();
        return NotesTestAccess::window(group, id);
    }

    // Has three outcomes: true, false, or no value. Switching the setting off stores false, and
    // only closing the window removes the key.
    std::optional<bool> onTopKey(const QString &id) const { return defaults.boolean(StickerWindow::onTopKey(id)); }

    RecordingChrome chrome;
    std::unique_ptr<StickerWindowGroup> group;
    int mainWindowsOpened = 0;
};

TEST_F(StickerWindowTest, ShowsTheNoteFollowsEditsAndRegistersItself)
{
    const QString id = note(QStringLiteral("<b>Alışveriş</b>"), QStringLiteral("- [ ] süt"));
    StickerWindow *w = group->open(id);
    ASSERT_NE(w, nullptr);
    settle();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(320, 300));
    EXPECT_EQ(w->minimumSize(), QSize(200, 140));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The title is plain text, never interpreted.
    EXPECT_EQ(NotesTestAccess::titleLabel(w)->text(), QStringLiteral("<b>Alışveriş</b>"));
    EXPECT_EQ(NotesTestAccess::titleLabel(w)->textFormat(), Qt::PlainText);
    EXPECT_EQ(NotesTestAccess::bodyView(w)->text(), QString::fromUtf8("- [ ] süt"));
    EXPECT_FALSE(NotesTestAccess::links(NotesTestAccess::bodyView(w)));
    EXPECT_TRUE(model->stickers().contains(id));
    // The registry knows the sticker by its note's id, while the model and the chrome know it by
    // its native window, so each is checked.
    EXPECT_TRUE(AppModelTestAccess::isStickerWindow(model, w->windowHandle()));
    EXPECT_TRUE(chrome.windows.contains(w->windowHandle()));

    vault().setBody(id, { QString(), QStringLiteral("yeni gövde"), QStringLiteral("İş") });
    settle();
    EXPECT_EQ(NotesTestAccess::titleText(w), QString::fromUtf8("Adsız not"));
    EXPECT_EQ(NotesTestAccess::bodyView(w)->text(), QStringLiteral("yeni gövde"));
    // Only a missing title gets the placeholder. Three spaces are a title and are shown unchanged.
    vault().setBody(id, { QStringLiteral("   "), QStringLiteral("yeni gövde"), QStringLiteral("İş") });
    settle();
    EXPECT_EQ(NotesTestAccess::titleText(w), QStringLiteral("   "));

    // Opening the same note again brings this window forward.
    EXPECT_EQ(group->open(id), w);

    // A title longer than the band ends in "…", cut between letters.
    const QString longTitle = QStringLiteral("Çok uzun bir alışveriş listesi başlığı, bandın genişliğini aşar");
    vault().setBody(id, { longTitle, QStringLiteral("yeni gövde"), QStringLiteral("İş") });
    // 200 is the window's minimum width, so the band is as narrow as it can get.
    w->resize(200, 200);
    settle();
    auto *elided = qobject_cast<ElidedLabel *>(NotesTestAccess::titleLabel(w));
    ASSERT_NE(elided, nullptr);
    // The label keeps the whole title; only the drawn text is shortened.
    EXPECT_EQ(elided->text(), longTitle);
    EXPECT_TRUE(AppUITestAccess::shownText(elided).endsWith(QChar(0x2026))) << AppUITestAccess::shownText(elided).toStdString();
    // Measures the shortened text with its "…" included, which has to fit the label as well.
    EXPECT_LE(elided->fontMetrics().horizontalAdvance(AppUITestAccess::shownText(elided)), elided->contentsRect().width());
    // Still one window, although open() was called twice for this note.
    EXPECT_EQ(NotesTestAccess::count(group), 1);
}

TEST_F(StickerWindowTest, AHugeNoteShowsItsStartAtOnce)
{
    // Neither text contains a break, so each is one huge line or paragraph, which is hard on the
    // layout.
    const QString title = QString(4'000'000, QLatin1Char('t'));
    const QString body = QString(2'000'000, QLatin1Char('b'));
    const QString id = note(title, body);
    QElapsedTimer opening;
    opening.start();
    StickerWindow *w = group->open(id);
    ASSERT_NE(w, nullptr);
    settle();
    // Forces layout and painting now, so that their cost falls within the time measured from
    // before open().
    w->grab();
    EXPECT_LT(opening.elapsed(), 30'000);
    EXPECT_EQ(NotesTestAccess::titleLabel(w)->text(), shownLine(title));
    EXPECT_EQ(NotesTestAccess::bodyView(w)->text(), shownLinesOf(body, kMaxEditedBodyLength));
    // The body is a single paragraph, so what is shown has the length of one cut paragraph:
    // kShownParagraphChars and one more.
    EXPECT_EQ(NotesTestAccess::bodyView(w)->text().size(), kShownParagraphChars + 1);
    // The note itself is as it was.
    EXPECT_EQ(vault().note(id)->payload.title, title);
    EXPECT_EQ(vault().note(id)->payload.body, body);
}

TEST_F(StickerWindowTest, SystemWindowTitleIsAlwaysNot)
{
    const QString id = note(QStringLiteral("Banka şifre ipucu"));
    StickerWindow *w = group->open(id);
    settle();
    EXPECT_EQ(NotesTestAccess::titleText(w), QStringLiteral("Banka şifre ipucu")); // shown inside the window only
    // The system can show this title outside the window, for example in a window switcher, so it
    // stays a fixed word and tells nothing about the note.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Not"));
    EXPECT_EQ(w->windowHandle()->title(), QStringLiteral("Not"));
    // An edit updates the title inside the window, so the fixed word is checked again after one.
    vault().updateNote(id, [](NotePayload &p) { p.title = QStringLiteral("Yeni gizli başlık"); });
    settle();
    EXPECT_EQ(NotesTestAccess::titleText(w), QStringLiteral("Yeni gizli başlık"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Not"));
}

TEST_F(StickerWindowTest, OnTopIsPerNoteAndChangesTheLevelWithoutHiding)
{
    const QString id = note(QStringLiteral("Not"));
    StickerWindow *w = group->open(id);
    settle();
    auto *onTop = w->findChild<SymbolButton *>(QStringLiteral("onTopButton"));
    ASSERT_TRUE(onTop);
    // Reads the flag from the native window, which is what the window system acts on.
    // QWidget::setWindowFlags() hides a visible widget, so visibility is checked after each change
    // of level.
    EXPECT_FALSE(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(onTop->symbol(), QStringLiteral("pin"));
    EXPECT_EQ(onTop->accessibleName(), QString::fromUtf8("Her zaman üstte"));

    onTop->click();
    EXPECT_EQ(onTopKey(id), true);
    EXPECT_TRUE(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(onTop->symbol(), QStringLiteral("pin-filled"));

    onTop->click();
    // Off is stored as false; the key itself remains as long as the window is open.
    EXPECT_EQ(onTopKey(id), false);
    EXPECT_FALSE(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w->isVisible());

    // The close button forgets the setting and the registry entry.
    onTop->click();
    // The setting was switched on again just before, so the missing key below is the work of
    // closing and not of switching it off.
    w->findChild<QAbstractButton *>(QStringLiteral("closeButton"))->click();
    EXPECT_EQ(windowOf(id), nullptr);
    EXPECT_EQ(onTopKey(id), std::nullopt);
    EXPECT_FALSE(model->stickers().contains(id));
}

TEST_F(StickerWindowTest, TrashingTheNoteClosesTheWindowAndRemovesItsKey)
{
    const QString id = note(QStringLiteral("Not"));
    // Switched on so that there is a key whose removal can be seen.
    NotesTestAccess::toggleOnTop(group->open(id));
    ASSERT_EQ(onTopKey(id), true);
    vault().setDeleted(id, true);
    EXPECT_EQ(windowOf(id), nullptr);
    EXPECT_EQ(onTopKey(id), std::nullopt);
    EXPECT_TRUE(model->stickers().open.isEmpty());
    // Restoring does not bring the window back.
    vault().setDeleted(id, false);
    EXPECT_EQ(windowOf(id), nullptr);
}

TEST_F(StickerWindowTest, LockShowsTheEmptyStateAndUnlockShowsTheNoteAgain)
{
    const QString id = note(QStringLiteral("Gizli başlık"), QStringLiteral("gizli gövde"));
    StickerWindow *w = group->open(id);
    NotesTestAccess::toggleOnTop(w);
    settle();
    model->lock();
    settle();
    // The same pointer as before: a lock empties the window but neither closes nor replaces it.
    ASSERT_EQ(windowOf(id), w);
    EXPECT_EQ(NotesTestAccess::titleText(w), QStringLiteral("Pellum"));
    // The label is checked apart from titleText(), since it is what actually stays on screen.
    EXPECT_EQ(NotesTestAccess::titleLabel(w)->text(), QStringLiteral("Pellum"));
    EXPECT_TRUE(NotesTestAccess::lockedLabel(w)->isVisible());
    EXPECT_EQ(NotesTestAccess::lockedLabel(w)->text(), QString::fromUtf8("İçerik kilit açılınca görünür."));
    // Nothing of the note stays on screen.
    EXPECT_TRUE(NotesTestAccess::bodyView(w)->text().isEmpty());
    EXPECT_TRUE(model->stickers().contains(id));
    // A lock is not a close, so the entry and the setting wait for the unlock.
    EXPECT_EQ(onTopKey(id), true);

    awaitTask(model->unlock(QStringLiteral("parola")));
    settle();
    ASSERT_EQ(windowOf(id), w);
    EXPECT_EQ(NotesTestAccess::titleText(w), QString::fromUtf8("Gizli başlık"));
    EXPECT_EQ(NotesTestAccess::bodyView(w)->text(), QString::fromUtf8("gizli gövde"));
}

// A blank note is never written; after lock and unlock it is gone. The
// window must not stay in the locked state holding a slot of the 50: the
// vault that opens is checked at once, and the window closes like on every
// other "note gone" path.
TEST_F(StickerWindowTest, NoteMissingAfterUnlockClosesTheWindow)
{
    const QString blank = vault().createNote().id;
    // Makes sure that the vault holds the note as new and blank, which is the reason it will be
    // missing after the unlock.
    ASSERT_TRUE(VaultTestAccess::newBlankNotes(vault()).contains(blank));
    StickerWindow *w = group->open(blank);
    NotesTestAccess::toggleOnTop(w);
    settle();
    ASSERT_EQ(windowOf(blank), w);
    EXPECT_EQ(NotesTestAccess::titleText(w), QString::fromUtf8("Adsız not"));

    model->lock();
    settle();
    ASSERT_EQ(windowOf(blank), w);
    awaitTask(model->unlock(QStringLiteral("parola")));
    // Asks the model for its vault again, as the one from before the lock may not be used any
    // more.
    ASSERT_FALSE(model->vault()->note(blank).has_value());
    EXPECT_EQ(windowOf(blank), nullptr);
    EXPECT_FALSE(model->stickers().contains(blank));
    EXPECT_EQ(onTopKey(blank), std::nullopt);
}

TEST_F(StickerWindowTest, FiftyWindowsAtMost)
{
    QStringList ids;
    for (int i = 0; i < 50; ++i) {
        ids.append(note(QStringLiteral("Not %1").arg(i)));
        group->open(ids.last());
    }
    settle();
    ASSERT_EQ(model->stickers().size(), 50);
    // A copy taken exactly at the limit, so the later comparisons cover the whole registry and not
    // just its size.
    const StickerRegistry before = model->stickers();

    // A 51st window closes at once and leaves the registry as it was.
    const QString extra = note(QStringLiteral("Fazla"));
    // Plants a setting for the note whose window will be refused, to show that its key is removed
    // as well.
    defaults.setBoolean(StickerWindow::onTopKey(extra), true);
    group->open(extra);
    EXPECT_EQ(windowOf(extra), nullptr);
    EXPECT_EQ(model->stickers(), before);
    EXPECT_EQ(onTopKey(extra), std::nullopt);

    // The editor's command refuses it with the message; one of the 50 still
    // opens.
    UIState ui;
    EXPECT_FALSE(openSticker(*group, *model, ui, extra));
    EXPECT_EQ(ui.toast(), QString::fromUtf8("En çok 50 sticker."));
    // This note already has a window, so opening it takes no further slot.
    EXPECT_TRUE(openSticker(*group, *model, ui, ids.first()));
    EXPECT_EQ(model->stickers(), before);
}

TEST_F(StickerWindowTest, HidingAndMinimisingKeepTheRegistryEntry)
{
    const QString id = note(QStringLiteral("Not"));
    StickerWindow *w = group->open(id);
    settle();
    w->showMinimized();
    settle();
    EXPECT_TRUE(model->stickers().contains(id));
    // A hidden window still counts as open, so its note keeps its slot among the 50.
    w->hide();
    settle();
    EXPECT_TRUE(model->stickers().contains(id));
    w->showNormal();
    settle();
    EXPECT_EQ(windowOf(id), w);
    EXPECT_TRUE(model->stickers().contains(id));
    EXPECT_EQ(NotesTestAccess::titleText(w), QStringLiteral("Not"));
}

TEST_F(StickerWindowTest, MainWindowButtonOpensOneWhenNoneIsRegistered)
{
    StickerWindow *w = group->open(note(QStringLiteral("Not")));
    // No main window is registered in this test, so the button falls back on the callback given to
    // the group.
    w->findChild<QAbstractButton *>(QStringLiteral("mainWindowButton"))->click();
    EXPECT_EQ(mainWindowsOpened, 1);
}

TEST_F(StickerWindowTest, DarkAppearanceUsesTheDarkPaper)
{
    // The palette is repeated here as numbers, so changing a colour means changing it in both
    // places.
    EXPECT_EQ(StickerColours::of(Appearance::light).paper, QColor::fromRgbF(1.0f, 0.965f, 0.788f));
    EXPECT_EQ(StickerColours::of(Appearance::dark).paper, QColor::fromRgbF(0.165f, 0.149f, 0.098f));
    EXPECT_EQ(StickerColours::of(Appearance::dark).ink, QColor::fromRgbF(0.945f, 0.918f, 0.816f));
    EXPECT_EQ(StickerColours::of(Appearance::dark).band, QColor::fromRgbF(0.224f, 0.2f, 0.133f));

    StickerWindow *w = group->open(note(QStringLiteral("Not")));
    settle();
    // Goes to dark first and then back to light, so switching an open window is covered both ways.
    for (const Appearance appearance : { Appearance::dark, Appearance::light }) {
        setForcedAppearance(w, appearance);
        const QImage image = w->grab().toImage();
        const StickerColours &colours = StickerColours::of(appearance);
        // Both points lie near the left edge, y = 200 on the paper and y = 16 in the title band.
        // rgb() compares 8-bit channels, as the image cannot hold the exact fractions: 0.965
        // becomes 246.
        EXPECT_EQ(image.pixelColor(3, 200).rgb(), colours.paper.rgb());
        EXPECT_EQ(image.pixelColor(3, 16).rgb(), colours.band.rgb());
    }
}

TEST_F(StickerWindowTest, OnboardingClosesEveryWindow)
{
    const QString id = note(QStringLiteral("Not"));
    NotesTestAccess::toggleOnTop(group->open(id));
    settle();
    // Unlike a lock, a reset leaves no vault to unlock again, so the window has to close and take
    // its key with it.
    awaitTask(model->resetDevice());
    settle();
    ASSERT_EQ(model->phase(), AppModel::Phase::onboarding);
    EXPECT_EQ(windowOf(id), nullptr);
    EXPECT_EQ(onTopKey(id), std::nullopt);
}

} // namespace
