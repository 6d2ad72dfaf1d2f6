/*
 * Checks how note scopes compare and how the view state reports changes, times its toasts and lets
 * go of a vault. The fixture tests follow one path: a setter or showToast changes the state,
 * signal spies count the notifications, and the manual clock stands in for real time. A spy counts
 * only from the moment it is made, so its place between the writes is part of the test. Toast
 * checks come after pass(), which moves the clock and then runs pending events.
 */
#include "app/model/UIState.h"

#include "platform/ContinuousClock.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QSignalSpy>

using namespace pellum;
using namespace std::chrono_literals;

namespace {

class UIStateTest : public ::testing::Test {
protected:
    test::ManualContinuousClock clock;
    // The state keeps using the clock for its toast waits, so the clock is declared first: members
    // are destroyed in reverse order, and the state goes before it.
    UIState state { &clock };

    // Events run after the clock has moved, so whatever an expired wait posts to this thread has
    // been delivered before the caller's next check.
    void pass(std::chrono::milliseconds ms)
    {
        clock.advance(ms);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(NoteScopeTest, EqualityAndHashing)
{
    EXPECT_EQ(NoteScope(), NoteScope::all());
    EXPECT_EQ(NoteScope::notebook(QStringLiteral("İş")), NoteScope::notebook(QStringLiteral("I\u0307ş")));
    // Case is kept apart: only the spelling of a character is levelled, not its case.
    EXPECT_NE(NoteScope::notebook(QStringLiteral("iş")), NoteScope::notebook(QStringLiteral("İş")));
    EXPECT_NE(NoteScope::notebook(QStringLiteral("a")), NoteScope::tag(QStringLiteral("a")));
    EXPECT_NE(NoteScope::all(), NoteScope::passwords());
    // Four scopes go in and three remain, because the two spellings of the notebook fall together
    // while the tag of the same name stays separate.
    QSet<NoteScope> set { NoteScope::notebook(QStringLiteral("İş")), NoteScope::notebook(QStringLiteral("I\u0307ş")),
        NoteScope::tag(QStringLiteral("İş")), NoteScope::trash() };
    EXPECT_EQ(set.size(), 3);
    // Equal scopes need equal hashes here too, or a standard unordered container could hold both
    // spellings side by side.
    EXPECT_EQ(std::hash<NoteScope> {}(NoteScope::notebook(QStringLiteral("İş"))),
        std::hash<NoteScope> {}(NoteScope::notebook(QStringLiteral("I\u0307ş"))));
}

TEST_F(UIStateTest, WritesOfEqualValuesNotifyNobody)
{
    QSignalSpy scope(&state, &UIState::scopeChanged);
    state.setScope(NoteScope::notebook(QStringLiteral("Okuma")));
    state.setScope(NoteScope::notebook(QStringLiteral("Okuma")));
    EXPECT_EQ(scope.count(), 1);
    // The text is the same but the kind differs, so this counts as a change and the total goes
    // from 1 to 2.
    state.setScope(NoteScope::tag(QStringLiteral("Okuma")));
    EXPECT_EQ(scope.count(), 2);

    QSignalSpy selected(&state, &UIState::selectedNoteIDChanged);
    // Nothing is selected at first, so this write is an equal one; of the three writes only the
    // first "a" notifies.
    state.setSelectedNoteID(std::nullopt);
    state.setSelectedNoteID(QStringLiteral("a"));
    state.setSelectedNoteID(QStringLiteral("a"));
    EXPECT_EQ(selected.count(), 1);

    QSignalSpy form(&state, &UIState::passwordFormChanged);
    // An empty session equals the initial one. An empty draft does not, because having a draft at
    // all is already a difference.
    state.setPasswordForm({});
    EXPECT_EQ(form.count(), 0);
    state.setPasswordForm({ PasswordFormDraft {}, false });
    state.setPasswordForm({ PasswordFormDraft {}, false });
    EXPECT_EQ(form.count(), 1);
    // The draft is unchanged and only the flag differs, which is enough for a second notification.
    state.setPasswordForm({ PasswordFormDraft {}, true });
    EXPECT_EQ(form.count(), 2);

    // Without equality: every write notifies, and each outcome is its own.
    QSignalSpy outcome(&state, &UIState::importOutcomeChanged);
    ImportOutcome first;
    ImportOutcome second;
    // The results are made alike so that the id alone tells the two outcomes apart.
    second.result = first.result;
    EXPECT_NE(first.id, second.id);
    state.setImportOutcome(first);
    state.setImportOutcome(second);
    EXPECT_EQ(outcome.count(), 2);
    QSignalSpy gate(&state, &UIState::gateRequestChanged);
    state.setGateRequest(std::nullopt);
    state.setGateRequest(std::nullopt);
    EXPECT_EQ(gate.count(), 2);
}

// The first toast would end at 1800 ms. The second, shown at 1000 ms, ends at 2800 ms, so it must
// outlive the first one's deadline, still stand at 2799 ms and be gone one millisecond later. The
// three notifications are shown, replaced and cleared.
TEST_F(UIStateTest, NewerToastReplacesTheOlderAndKeepsItsFullTime)
{
    QSignalSpy toast(&state, &UIState::toastChanged);
    state.showToast(QStringLiteral("Kopyalandı"), 1.8);
    pass(1000ms);
    state.showToast(QStringLiteral("Kaydedildi"), 1.8);
    EXPECT_EQ(state.toast(), QStringLiteral("Kaydedildi"));
    pass(800ms); // the first toast's time is up
    EXPECT_EQ(state.toast(), QStringLiteral("Kaydedildi"));
    pass(999ms);
    EXPECT_EQ(state.toast(), QStringLiteral("Kaydedildi"));
    pass(1ms);
    EXPECT_FALSE(state.toast());
    EXPECT_EQ(toast.count(), 3);
}

// The repeat at 1500 ms moves the end from 1800 ms to 3300 ms: the toast still stands at 3000 ms
// and is gone at 3300 ms. The spy is made after the first showing, so it counts the repeat alone.
TEST_F(UIStateTest, SameToastAgainNotifiesNobodyButRestartsTheTimer)
{
    state.showToast(QStringLiteral("Kopyalandı"), 1.8);
    pass(1500ms);
    QSignalSpy toast(&state, &UIState::toastChanged);
    state.showToast(QStringLiteral("Kopyalandı"), 1.8);
    EXPECT_EQ(toast.count(), 0);
    pass(1500ms);
    EXPECT_EQ(state.toast(), QStringLiteral("Kopyalandı"));
    pass(300ms);
    EXPECT_FALSE(state.toast());
}

// The note a toast leads to belongs to that toast alone: it is announced
// with it, and gone when the text is replaced, cleared or timed out.
TEST_F(UIStateTest, AToastThatOpensANoteKeepsItsNoteOnlyWhileShown)
{
    QSignalSpy toast(&state, &UIState::toastChanged);
    state.showToast(QStringLiteral("Kaydedildi"), 1.8, QStringLiteral("a"));
    EXPECT_EQ(state.toastNoteID(), QStringLiteral("a"));
    // Text and note together decide whether a toast is new. The same pair is silent, while another
    // note or no note under the same text notifies.
    state.showToast(QStringLiteral("Kaydedildi"), 1.8, QStringLiteral("a"));
    EXPECT_EQ(toast.count(), 1);
    state.showToast(QStringLiteral("Kaydedildi"), 1.8, QStringLiteral("b"));
    EXPECT_EQ(toast.count(), 2);
    EXPECT_EQ(state.toastNoteID(), QStringLiteral("b"));
    state.showToast(QStringLiteral("Kaydedildi"), 1.8);
    EXPECT_EQ(toast.count(), 3);
    EXPECT_FALSE(state.toastNoteID());

    state.showToast(QStringLiteral("Kaydedildi"), 1.8, QStringLiteral("a"));
    // Setting the text directly names no note, so the note of the toast before must not linger
    // under the new text.
    state.setToast(QStringLiteral("Kopyalandı"));
    EXPECT_FALSE(state.toastNoteID());
    state.showToast(QStringLiteral("Kaydedildi"), 1.8, QStringLiteral("a"));
    pass(1800ms);
    EXPECT_FALSE(state.toast());
    EXPECT_FALSE(state.toastNoteID());
    state.showToast(QStringLiteral("Kaydedildi"), 1.8, QStringLiteral("a"));
    state.resetForVaultClose();
    EXPECT_FALSE(state.toastNoteID());
}

// The wait must be cancelled by the state's destructor. Time then passes beyond the 1.8 seconds,
// so that a callback left behind would run here, on a destroyed object.
TEST_F(UIStateTest, ToastTimerDiesWithTheState)
{
    {
        UIState shortLived { &clock };
        shortLived.showToast(QStringLiteral("x"), 1.8);
        EXPECT_EQ(clock.pendingWaits(), 1u);
    }
    EXPECT_EQ(clock.pendingWaits(), 0u);
    pass(2s);
}

TEST_F(UIStateTest, VaultCloseClearsWhatPointsIntoTheVault)
{
    state.setScope(NoteScope::notebook(QStringLiteral("Okuma")));
    state.setFocusMode(true);
    state.setSelectedNoteID(QStringLiteral("n"));
    state.setSelectedPasswordID(QStringLiteral("p"));
    state.setSelectedShareID(QStringLiteral("s"));
    state.setEditingNoteID(QStringLiteral("n"));
    // Each of these setters takes a bool, so one loop over member pointers raises every sheet flag
    // before the reset.
    for (auto set : { &UIState::setShowPalette, &UIState::setShowQuickCapture, &UIState::setShowImporter,
             &UIState::setShowOTPImport, &UIState::setShowPasswordExport, &UIState::setShowPDFImporter,
             &UIState::setShowWordImporter, &UIState::setShowMarkdownImporter, &UIState::setShowSettings })
        (state.*set)(true);
    state.setImportOutcome(ImportOutcome {});
    state.setImportError(QStringLiteral("Dosya okunamadı."));
    bool ran = false;
    // The action records whether it ran: the reset has to drop a waiting gate request without
    // carrying it out.
    state.setGateRequest(GateRequest { QUuid::createUuid(), QStringLiteral("Parolayı göster"), [&] { ran = true; } });
    state.setPasswordForm({ PasswordFormDraft {}, true });
    state.showToast(QStringLiteral("Kopyalandı"), 1.8);

    // These spies start after the setup, so they count only what the reset itself announces. Scope
    // and focus mode hold nothing of the vault's contents and must survive it silently.
    QSignalSpy scope(&state, &UIState::scopeChanged);
    QSignalSpy focus(&state, &UIState::focusModeChanged);
    state.resetForVaultClose();

    EXPECT_EQ(state.scope(), NoteScope::notebook(QStringLiteral("Okuma")));
    EXPECT_TRUE(state.focusMode());
    EXPECT_EQ(scope.count(), 0);
    EXPECT_EQ(focus.count(), 0);
    EXPECT_FALSE(
        state.selectedNoteID() || state.selectedPasswordID() || state.selectedShareID() || state.editingNoteID());
    EXPECT_FALSE(state.showPalette() || state.showQuickCapture() || state.showImporter() || state.showOTPImport()
        || state.showPasswordExport() || state.showPDFImporter() || state.showWordImporter()
        || state.showMarkdownImporter() || state.showSettings());
    EXPECT_FALSE(state.importOutcome() || state.importError() || state.gateRequest() || state.toast());
    EXPECT_EQ(state.passwordForm(), PasswordFormSession {});
    // The reset also cancels the toast's wait instead of leaving it to expire on an empty toast.
    EXPECT_EQ(clock.pendingWaits(), 0u);
    pass(2s);
    EXPECT_FALSE(ran);

    // A second reset still tells the password form's observers, and no one
    // else.
    QSignalSpy form(&state, &UIState::passwordFormChanged);
    QSignalSpy selected(&state, &UIState::selectedNoteIDChanged);
    state.resetForVaultClose();
    EXPECT_EQ(form.count(), 1);
    EXPECT_EQ(selected.count(), 0);
}
