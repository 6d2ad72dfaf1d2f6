/*
 * Walks a PasswordMergeSheet through its steps with clicks and keys, then checks the texts shown,
 * the entries left in the vault and the outcomes handed to the callback. The sheet opens on the
 * list of entries, adds a choice step for a field on which they differ, and ends on a summary
 * whose primary button merges. Revealing a password and merging both go through a gate, so a test
 * either opens the gate beforehand or answers the gate sheet itself. Where it matters which entry
 * is newer, the clock has to be set or moved on between the adds.
 */
#include "PasswordViewTestSupport.h"

#include "access/GateSheet.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/StyledButton.h"
#include "passwords/PasswordMergeSheet.h"
#include "passwords/PasswordsTestAccess.h"
#include "support/KeyboardChecks.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>

namespace pellum::test {
namespace {

// Holds one sheet at a time and the outcomes it reports. The callback is the only writer of
// outcomes, so an empty vector shows that the sheet reported no merge.
class MergeTest : public PasswordViewTest {
protected:
    void SetUp() override
    {
        // The vault has to be open before a test body runs, because add() dereferences it at once.
        PasswordViewTest::SetUp();
        openVault();
    }
    // Returns the id under which the vault stored the entry; the tests use it to open the sheet
    // and to look the entry up after the merge.
    QString add(PasswordPayload p) { return vault->addPassword(p).id; }
    void openSheet(const QSet<QString> &ids)
    {
        // The new sheet is built before the assignment destroys the former one. Outcomes are not
        // cleared here, so a test that merges more than once must clear them itself.
        sheet = std::make_unique<PasswordMergeSheet>(host, ids, [this](PasswordMergeOutcome o) { outcomes.push_back(o); });
        sheet->show();
    }
    // Clicks the primary button whatever it says at the moment: "Devam" goes one step on,
    // "Birleştir" merges and "Yeniden başla" starts over.
    void next() { click(PasswordsTestAccess::primaryButton(sheet)); }
    void goToLast()
    {
        // step() counts from 0, so with 3 steps this clicks at 0 and 1 and stops at 2. The summary
        // is reached but its merge button is not pressed.
        while (PasswordsTestAccess::step(sheet) + 1 < PasswordsTestAccess::stepCount(sheet))
            next();
    }
    // Matches a whole text, not a part of one: shows("yeni") stays false when the content has just
    // "yeni not".
    bool shows(const QString &text) const { return PasswordsTestAccess::contentTexts(sheet).contains(text); }

    std::unique_ptr<PasswordMergeSheet> sheet;
    std::vector<PasswordMergeOutcome> outcomes;
};

// Entries that agree on each field leave nothing to choose, so the list is followed directly by
// the summary: two steps in all.
TEST_F(MergeTest, IdenticalEntriesTakeTwoStepsAndMerge)
{
    clock = at("2024-06-01T12:00:00Z");
    const QString a = add(entry(QStringLiteral("Aynı"), QStringLiteral("https://a.com"), QStringLiteral("u")));
    // One day later, which makes b the newer entry and so the expected survivor.
    clock = at("2024-06-02T12:00:00Z");
    const QString b = add(entry(QStringLiteral("Aynı"), QStringLiteral("https://a.com"), QStringLiteral("u")));
    openSheet({ a, b });
    EXPECT_EQ(PasswordsTestAccess::stepText(sheet), QStringLiteral("Adım 1/2"));
    EXPECT_EQ(PasswordsTestAccess::stepTitle(sheet), QStringLiteral("Kayıtlar"));
    EXPECT_EQ(PasswordsTestAccess::primaryButton(sheet)->text(), QStringLiteral("Devam"));
    EXPECT_TRUE(shows(QStringLiteral("Kalacak")));
    next();
    EXPECT_EQ(PasswordsTestAccess::stepText(sheet), QStringLiteral("Adım 2/2"));
    EXPECT_EQ(PasswordsTestAccess::stepTitle(sheet), QStringLiteral("Özet"));
    EXPECT_EQ(PasswordsTestAccess::primaryButton(sheet)->text(), QStringLiteral("Birleştir"));
    // The summary tells a field on which the entries agree from one that is empty in them.
    EXPECT_TRUE(shows(QStringLiteral("Hepsinde aynı")));
    EXPECT_TRUE(shows(QStringLiteral("Boş")));
    // Opened before the click, so the merge goes through without a gate sheet and the outcome can
    // be checked straight after.
    passGate();
    next();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].survivor, b); // the newer one stays
    EXPECT_EQ(outcomes[0].trashed, 1);
    // The entry that lost can still be looked up by its id; it is marked deleted, not erased.
    EXPECT_TRUE(vault->password(a)->deleted);
    EXPECT_FALSE(sheet->isVisible());
}

// By the keyboard alone: the sheet opens with the focus on "Devam" (not on
// "Geri", which closes it at the first step), Return goes through the
// steps to the merge, and Escape on a later step closes the sheet unwritten.
TEST_F(MergeTest, ReturnGoesThroughTheStepsAndEscapeClosesUnwritten)
{
    installAppKeyboard();
    const QString a = add(entry(QStringLiteral("Aynı"), QStringLiteral("https://a.com"), QStringLiteral("u")));
    const QString b = add(entry(QStringLiteral("Aynı"), QStringLiteral("https://a.com"), QStringLiteral("u")));
    // The window must be active before a widget in it can hold the focus, and activation may
    // arrive later, hence the wait. The result is returned so that the caller can assert it.
    const auto opened = [this](const QSet<QString> &ids) {
        openSheet(ids);
        sheet->activateWindow();
        return waitForFocus(PasswordsTestAccess::primaryButton(sheet));
    };
    ASSERT_TRUE(opened({ a, b }));
    // Sent to whatever widget has the focus, not to a named button, so a focus in the wrong place
    // makes the test fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(PasswordsTestAccess::stepText(sheet), QStringLiteral("Adım 2/2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(vault->activePasswords().size(), 2u);

    // The same two ids can be opened again because the Escape above left both entries active.
    ASSERT_TRUE(opened({ a, b }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    passGate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(vault->activePasswords().size(), 1u);
    EXPECT_FALSE(sheet->isVisible());
}

// The fourth argument of entry() is the password. The first entry has no title and no contents,
// which calls for the placeholder texts; the second has a password and notes, which are listed by
// name.
TEST_F(MergeTest, RecordCardsTellWhatEachEntryHolds)
{
    PasswordPayload bare = entry({}, {}, {}, {});
    PasswordPayload notes = entry(QStringLiteral("Notlu"), {}, {}, QStringLiteral("p"));
    notes.notes = QStringLiteral("n");
    openSheet({ add(bare), add(notes) });
    EXPECT_TRUE(shows(QStringLiteral("Adsız")));
    EXPECT_TRUE(shows(QStringLiteral("Parola, kod ya da not yok")));
    EXPECT_TRUE(shows(QStringLiteral("parola, not")));
}

TEST_F(MergeTest, TooFewStoredEntriesShowThePlannersText)
{
    const QString a = add(entry(QStringLiteral("Tek"), {}));
    // Two ids go in but the second is not in the vault, so one entry remains, below the two a
    // merge needs.
    openSheet({ a, entryID(99) });
    EXPECT_FALSE(PasswordsTestAccess::plan(sheet));
    // Compares the complete list: besides the planner's message the content must show no other
    // text.
    EXPECT_EQ(PasswordsTestAccess::contentTexts(sheet), QStringList { QStringLiteral("Birleştirmek için en az 2 kayıt seç.") });
    click(PasswordsTestAccess::closeButton(sheet));
    EXPECT_FALSE(sheet->isVisible());
}

// The sheet works from a plan made when it opened. If an entry changes after that, the merge must
// be refused as a whole, since the choices were made on values that are no longer current.
TEST_F(MergeTest, AnEditElsewhereWritesNothingAndStartsAgainFresh)
{
    const QString a = add(entry(QStringLiteral("Bir"), QStringLiteral("https://x.com"), {}, QStringLiteral("1")));
    const QString b = add(entry(QStringLiteral("İki"), QStringLiteral("https://x.com"), {}, QStringLiteral("2")));
    openSheet({ a, b });
    goToLast();
    // The edit comes after the last step is reached and before the merge is confirmed, so the
    // refusal has to come from a check made at the merge itself.
    vault->updatePassword(a, [](PasswordPayload &p) { p.title = QStringLiteral("Başka yerde"); });
    passGate();
    next();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(shows(QStringLiteral("Kayıtlar bu arada değişti. Yeniden başla.")));
    EXPECT_EQ(PasswordsTestAccess::primaryButton(sheet)->text(), QStringLiteral("Yeniden başla"));
    EXPECT_FALSE(vault->password(a)->deleted);
    EXPECT_FALSE(vault->password(b)->deleted);
    // The primary button now restarts: back to step 0, with the changed mark and the earlier
    // choices gone.
    next();
    EXPECT_EQ(PasswordsTestAccess::step(sheet), 0);
    EXPECT_FALSE(PasswordsTestAccess::changed(sheet));
    EXPECT_TRUE(PasswordsTestAccess::choices(sheet).empty());
    // The title written by the edit shows that the new plan was read from the vault and not taken
    // from the old one.
    EXPECT_TRUE(shows(QStringLiteral("Başka yerde")));
}

TEST_F(MergeTest, FailedWriteKeepsEveryEntry)
{
    const QString a = add(entry(QStringLiteral("A"), {}));
    const QString b = add(entry(QStringLiteral("B"), {}));
    openSheet({ a, b });
    goToLast();
    passGate();
    // Saving is made to fail after the two adds, which need to succeed, and before the merge,
    // which must not.
    failSaves();
    next();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(shows(QStringLiteral("Kaydedilemedi. Hiçbir kayıt silinmedi.")));
    EXPECT_EQ(vault->activePasswords().size(), 2u);
    // Unlike after a merge, the sheet stays open so that the message can be read.
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(MergeTest, BackgroundClosesUnwrittenAndGeriOnTheFirstStepCloses)
{
    const QString a = add(entry(QStringLiteral("A"), {}));
    const QString b = add(entry(QStringLiteral("B"), {}));
    openSheet({ a, b });
    next();
    // "Geri" depends on the step: from step 1 it returns to step 0 and keeps the sheet, while on
    // step 0, further down, it closes the sheet.
    click(PasswordsTestAccess::backButton(sheet));
    EXPECT_EQ(PasswordsTestAccess::step(sheet), 0);
    EXPECT_TRUE(sheet->isVisible());
    // Going to the background closes the sheet at any rate here on step 0, with both entries left
    // as they were.
    gateContext.goToBackground();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(vault->activePasswords().size(), 2u);
    openSheet({ a, b });
    click(PasswordsTestAccess::backButton(sheet));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(MergeTest, MergeAndRevealAskTheSheetsOwnGate)
{
    const QString a = add(entry(QStringLiteral("A"), {}, {}, QStringLiteral("eski")));
    // Makes b the newer one. Options are listed newest first, so option 0 is "yeni" and option 1
    // is "eski".
    clock = clock.addingSeconds(60);
    const QString b = add(entry(QStringLiteral("A"), {}, {}, QStringLiteral("yeni")));
    biometrics.available = false; // the gate waits for the PIN
    openSheet({ a, b });
    next();
    // The titles are equal and the passwords differ, so the password is the first thing to choose.
    ASSERT_EQ(PasswordsTestAccess::stepTitle(sheet), QStringLiteral("Parola"));
    EXPECT_TRUE(shows(QStringLiteral("Hangi parola kalsın?")));
    // One button for each option, in the order of the cards; the front one belongs to "yeni".
    const QList<StyledButton *> reveal = PasswordsTestAccess::contentButtons(sheet, QStringLiteral("Göster"));
    ASSERT_EQ(reveal.size(), 2);
    // Closed so that the reveal has to ask instead of using an earlier pass.
    closeGate();
    click(reveal.front());
    ASSERT_TRUE(PasswordsTestAccess::gateSheet(sheet));
    EXPECT_FALSE(ui.gateRequest()); // never the application-wide request
    // Emitting the signal answers the gate as a user who gives up would; the password must stay
    // hidden.
    Q_EMIT PasswordsTestAccess::gateSheet(sheet)->cancelled();
    EXPECT_FALSE(shows(QStringLiteral("yeni")));
    click(PasswordsTestAccess::contentButtons(sheet, QStringLiteral("Göster")).front());
    Q_EMIT PasswordsTestAccess::gateSheet(sheet)->succeeded();
    EXPECT_TRUE(shows(QStringLiteral("yeni")));
    // A reveal covers one card: a single button has turned to "Gizle" and the other password is
    // still masked.
    EXPECT_EQ(PasswordsTestAccess::contentButtons(sheet, QStringLiteral("Gizle")).size(), 1);

    // Pick the older password; the review masks it and names its entry.
    QTest::mouseClick(PasswordsTestAccess::choiceCards(sheet).at(1), Qt::LeftButton, {}, QPoint(5, 5));
    // The click near the card's corner chose the card itself. Index 1 is the older entry, as the
    // newest comes first.
    EXPECT_EQ(PasswordsTestAccess::choices(sheet).at(PasswordMerge::Field::password), PasswordMerge::Choice::option(1));
    next();
    // Eight dots for a password of four letters, so the mask does not give away the length.
    EXPECT_TRUE(shows(QStringLiteral("••••••••")));
    EXPECT_FALSE(shows(QStringLiteral("yeni")));
    EXPECT_FALSE(shows(QStringLiteral("eski")));
    EXPECT_TRUE(shows(QStringLiteral("A kaydından")));

    // The gate passed for the reveal does not count for the merge: a new gate sheet comes up, and
    // no outcome is reported until it succeeds.
    click(PasswordsTestAccess::primaryButton(sheet));
    ASSERT_TRUE(PasswordsTestAccess::gateSheet(sheet));
    EXPECT_TRUE(outcomes.empty());
    Q_EMIT PasswordsTestAccess::gateSheet(sheet)->succeeded();
    ASSERT_EQ(outcomes.size(), 1u);
    // The newer entry survives with its own id but takes the password chosen from the older one.
    EXPECT_EQ(vault->password(b)->payload.password, QStringLiteral("eski"));
}

// A choice step keeps its cards through a choice or a reveal: a press on
// "Göster" whose release comes after such a change still reveals.
TEST_F(MergeTest, ARevealPressedAcrossAChangeStillReveals)
{
    const QString a = add(entry(QStringLiteral("A"), {}, {}, QStringLiteral("eski")));
    clock = clock.addingSeconds(60);
    const QString b = add(entry(QStringLiteral("A"), {}, {}, QStringLiteral("yeni")));
    openSheet({ a, b });
    next();
    ASSERT_EQ(PasswordsTestAccess::stepTitle(sheet), QStringLiteral("Parola"));
    passGate();
    // change runs between the press and the release of the mouse button, where a rebuilt step
    // would lose the click.
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {
        { "the other option chosen", [&] { PasswordsTestAccess::selectOption(sheet, PasswordMerge::Field::password, 1); } },
        { "the other password revealed", [&] { PasswordsTestAccess::toggleReveal(sheet, QStringLiteral("yeni")); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A QPointer turns null when its button is destroyed, so a rebuilt step is noticed instead
        // of leaving a dangling pointer. back() is the button of the older entry, whose password
        // is "eski".
        const QPointer<StyledButton> second = PasswordsTestAccess::contentButtons(sheet, QStringLiteral("Göster")).back();
        ASSERT_TRUE(second);
        QTest::mousePress(second, Qt::LeftButton);
        c.change();
        // Lets posted events run, so that a rebuild put off until later would also have happened
        // before the pointer is checked.
        QCoreApplication::processEvents();
        ASSERT_TRUE(second) << "the step was built again";
        QTest::mouseRelease(second, Qt::LeftButton);
        EXPECT_EQ(second->text(), QStringLiteral("Gizle"));
        EXPECT_TRUE(shows(QStringLiteral("eski")));
        // Hidden again for the next case.
        click(second);
        EXPECT_FALSE(shows(QStringLiteral("eski")));
    }
    // The choice made in the first case is still there after the reveals of both cases, so
    // revealing does not touch the choice.
    EXPECT_EQ(PasswordsTestAccess::choices(sheet).at(PasswordMerge::Field::password), PasswordMerge::Choice::option(1));
    const QList<QWidget *> cards = PasswordsTestAccess::choiceCards(sheet);
    ASSERT_EQ(cards.size(), 2);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(cards[0])->state().checked);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(cards[1])->state().checked);
}

// The cards of a choice step by the keyboard: one group, as the program's
// other choices, that Tab reaches at the chosen card (a password's
// "Göster" buttons follow), the arrows going on to each other card; each a
// named radio button with the focus ring, a password's card never named by
// its password.
TEST_F(MergeTest, TabReachesTheChosenCardAndTheArrowsEveryOtherOne)
{
    installAppKeyboard();
    PasswordPayload older = entry(QStringLiteral("Eski"), {}, {}, QStringLiteral("eski-parola"));
    older.notes = QStringLiteral("eski not");
    const QString a = add(older);
    // Puts the entry added next first among the cards.
    clock = clock.addingSeconds(60);
    PasswordPayload newer = entry(QStringLiteral("Yeni"), {}, {}, QStringLiteral("yeni-parola"));
    newer.notes = QStringLiteral("yeni not");
    const QString b = add(newer);
    openSheet({ a, b });
    sheet->activateWindow();
    ASSERT_TRUE(waitForFocus(PasswordsTestAccess::primaryButton(sheet)));
    // What a step should look like when reached: its title, the number of cards and the index of
    // the card chosen by default.
    struct Step {
        QString title;
        int cards;
        int chosen;
    };
    // The notes join both by default: the third card.
    const Step steps[] = { { QStringLiteral("Başlık"), 2, 0 }, { QStringLiteral("Parola"), 2, 0 },
        { QStringLiteral("Notlar"), 3, 2 } };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.title.toStdString());
        pressKey(Qt::Key_Return);
        ASSERT_EQ(PasswordsTestAccess::stepTitle(sheet), step.title);
        ASSERT_TRUE(waitForFocus(PasswordsTestAccess::primaryButton(sheet)));
        const QList<QWidget *> cards = PasswordsTestAccess::choiceCards(sheet);
        ASSERT_EQ(cards.size(), step.cards);
        // The expected round of Tab, starting and ending on the primary button. On "Parola" it has
        // 7 stops: primary, chosen card, two "Göster" buttons, back, cancel and primary again; on
        // "Başlık" it has 5.
        std::vector<QWidget *> expected { PasswordsTestAccess::primaryButton(sheet), cards[step.chosen] };
        for (StyledButton *reveal : PasswordsTestAccess::contentButtons(sheet, QStringLiteral("Göster")))
            expected.push_back(reveal);
        expected.push_back(PasswordsTestAccess::backButton(sheet));
        expected.push_back(sheet->cancelButton());
        expected.push_back(PasswordsTestAccess::primaryButton(sheet)); // round again
        std::vector<QWidget *> walk { QApplication::focusWidget() };
        std::vector<QWidget *> ringed { AppUITestAccess::ringedWidget(AppUITestAccess::instance()) };
        // Bounded by the expected length and not by a return to the start, so a focus that gets
        // stuck ends in a failed comparison and not in an endless loop.
        while (walk.size() < expected.size()) {
            pressKey(Qt::Key_Tab);
            walk.push_back(QApplication::focusWidget());
            ringed.push_back(AppUITestAccess::ringedWidget(AppUITestAccess::instance()));
        }
        EXPECT_EQ(walk, expected);
        EXPECT_EQ(ringed, expected);

        // From the first card down to the last one and back up.
        std::vector<QWidget *> reached;
        std::vector<QWidget *> ringedByArrows;
        pressKey(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), cards[step.chosen]);
        // Brings the focus to the first card whatever the default is: two presses on "Notlar",
        // where card 2 is chosen, and none on the other steps.
        for (int i = step.chosen; i > 0; --i)
            pressKey(Qt::Key_Up);
        // Records before each press and skips the press after the last card, so the turning point
        // is recorded twice: three cards give 0, 1, 2, 2, 1, 0.
        for (const Qt::Key key : { Qt::Key_Down, Qt::Key_Up }) {
            for (int i = 0; i < step.cards; ++i) {
                reached.push_back(QApplication::focusWidget());
                ringedByArrows.push_back(AppUITestAccess::ringedWidget(AppUITestAccess::instance()));
                if (i + 1 < step.cards)
                    pressKey(key);
            }
        }
        std::vector<QWidget *> down(cards.begin(), cards.end());
        std::vector<QWidget *> both = down;
        both.insert(both.end(), down.rbegin(), down.rend());
        EXPECT_EQ(reached, both);
        EXPECT_EQ(ringedByArrows, both);

        for (int i = 0; i < step.cards; ++i) {
            QAccessibleInterface *card = QAccessible::queryAccessibleInterface(cards[i]);
            ASSERT_TRUE(card);
            EXPECT_EQ(card->role(), QAccessible::RadioButton);
            EXPECT_FALSE(card->text(QAccessible::Name).isEmpty());
            // Both passwords end in "parola", so this catches a name that contains either of them.
            EXPECT_FALSE(card->text(QAccessible::Name).contains(QStringLiteral("parola")));
            // The arrows chose as they went: the first card is chosen now.
            EXPECT_EQ(card->state().checked, i == 0);
        }
        // The password card is named by its entry's title and the day of its last change. The
        // first card is the newer entry, hence b.
        if (step.title == QStringLiteral("Parola")) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(cards[0])->text(QAccessible::Name),
                QStringLiteral("Yeni · ") + dayText(vault->password(b)->payload.modifiedAt));
        }
        // Back to the footer for the next step.
        pressKey(Qt::Key_Tab);
        // Steps differ in how many stops lie between the cards and the footer, so Tab is repeated
        // until the primary button has the focus.
        while (QApplication::focusWidget() != PasswordsTestAccess::primaryButton(sheet))
            pressKey(Qt::Key_Tab);
    }
}

// The arrows choose a card that is not the default, Space the one the focus
// is on; Return, on a card too, goes on to the next step, and the merge
// keeps what was chosen.
TEST_F(MergeTest, TheKeysChooseACardAndTheMergeKeepsIt)
{
    installAppKeyboard();
    // The keys pressed from the first card on, and the index of the card that should end up both
    // focused and chosen.
    struct Case {
        const char *name;
        std::vector<Qt::Key> keys;
        int chosen;
    };
    const Case cases[] = {
        { "Down", { Qt::Key_Down }, 1 },
        { "Down twice", { Qt::Key_Down, Qt::Key_Down }, 2 },
        { "Down twice, Up, Space", { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Space }, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSet<QString> ids;
        // The newest first: "Üç", "İki", "Bir".
        for (const QString &title : { QStringLiteral("Bir"), QStringLiteral("İki"), QStringLiteral("Üç") }) {
            // The clock moves on after each add, so the entry added last is the newest and gets
            // the first card.
            ids.insert(add(entry(title, {})));
            clock = clock.addingSeconds(60);
        }
        // In card order, so one index serves for the card, the option and the title.
        const QString titles[] = { QStringLiteral("Üç"), QStringLiteral("İki"), QStringLiteral("Bir") };
        openSheet(ids);
        sheet->activateWindow();
        ASSERT_TRUE(waitForFocus(PasswordsTestAccess::primaryButton(sheet)));
        pressKey(Qt::Key_Return);
        ASSERT_EQ(PasswordsTestAccess::stepTitle(sheet), QStringLiteral("Başlık"));
        pressKey(Qt::Key_Tab);
        const QList<QWidget *> cards = PasswordsTestAccess::choiceCards(sheet);
        ASSERT_EQ(cards.size(), 3);
        // The newest title is the default, which is where Tab enters the group.
        ASSERT_EQ(QApplication::focusWidget(), cards[0]);
        for (Qt::Key key : c.keys)
            pressKey(key);
        EXPECT_EQ(QApplication::focusWidget(), cards[c.chosen]);
        // Focus and choice must agree. In the third case the keys go 0 to 1, to 2, back to 1, and
        // Space leaves 1 chosen.
        EXPECT_EQ(PasswordsTestAccess::choices(sheet).at(PasswordMerge::Field::title), PasswordMerge::Choice::option(c.chosen));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(static_cast<QAbstractButton *>(cards[i])->isChecked(), i == c.chosen);
        // Pressed while a card has the focus: it must go on to the summary and leave the choice
        // alone.
        pressKey(Qt::Key_Return);
        ASSERT_EQ(PasswordsTestAccess::stepTitle(sheet), QStringLiteral("Özet"));
        EXPECT_TRUE(shows(titles[c.chosen] + QStringLiteral(" kaydından")));
        // The card went with its step: the keyboard is on "Birleştir".
        ASSERT_TRUE(waitForFocus(PasswordsTestAccess::primaryButton(sheet)));
        passGate();
        pressKey(Qt::Key_Return);
        ASSERT_EQ(outcomes.size(), 1u);
        // Looked up through the reported survivor, so the check holds whichever of the three
        // entries stays.
        EXPECT_EQ(vault->password(outcomes.back().survivor)->payload.title, titles[c.chosen]);
        // Emptied because the size check above expects exactly one outcome in each case.
        outcomes.clear();
    }
}

// The titles are equal, so the steps are the code and the notes. Joined notes are put newest first
// with an empty line between them.
TEST_F(MergeTest, NotesKeepAllByDefaultAndCodesAreDescribed)
{
    PasswordPayload older = entry(QStringLiteral("N"), {});
    older.notes = QStringLiteral("eski not");
    // Has neither issuer nor account nor parameters, so its description falls back to "Hesap",
    // SHA1, 6 digits and 30 seconds.
    older.otpauth = QStringLiteral("otpauth://totp/?secret=JBFHX9CSUMMI2IFV");
    const QString a = add(older);
    clock = clock.addingSeconds(60);
    PasswordPayload newer = entry(QStringLiteral("N"), {});
    newer.notes = QStringLiteral("yeni not");
    // Names its issuer, its account and 8 digits, which replace those fallbacks; algorithm and
    // period are left out and keep theirs.
    newer.otpauth = QStringLiteral("otpauth://totp/Site:ayse?secret=KRUGS4ZANFZSAYJAORSXG5A&issuer=Site&digits=8");
    const QString b = add(newer);
    openSheet({ a, b });
    next();
    ASSERT_EQ(PasswordsTestAccess::stepTitle(sheet), QStringLiteral("Tek kullanımlık kod"));
    EXPECT_TRUE(shows(QStringLiteral("Site · ayse · SHA1 · 8 hane · 30 sn")));
    EXPECT_TRUE(shows(QStringLiteral("Hesap · SHA1 · 6 hane · 30 sn")));
    next();
    ASSERT_EQ(PasswordsTestAccess::stepTitle(sheet), QStringLiteral("Notlar"));
    EXPECT_TRUE(shows(QStringLiteral("Hepsini ekle")));
    next();
    EXPECT_TRUE(shows(QStringLiteral("yeni not\n\neski not")));
    EXPECT_TRUE(shows(QStringLiteral("Hepsi eklendi")));
    // The summary says that there is a code without describing or showing it.
    EXPECT_TRUE(shows(QStringLiteral("Kod var")));
    EXPECT_TRUE(shows(QStringLiteral("Kalacak: N")));
    EXPECT_TRUE(shows(QStringLiteral(
        "Çöp kutusuna taşınacak: N. 30 gün içinde geri alabilirsin. Seçilmeyen değerler bu kayıtlarda durur.")));
    Q_UNUSED(b);
}

// Text that is not an otpauth address gets a fixed description instead of being echoed, as it may
// itself be a key.
TEST(MergeTexts, CodeDescriptionNeverShowsTheSecret)
{
    EXPECT_EQ(codeDescription(QStringLiteral("anahtar")), QStringLiteral("Tanınmayan kod"));
    const QString d = codeDescription(QStringLiteral("otpauth://totp/?secret=JBFHX9CSUMMI2IFV"));
    EXPECT_EQ(d, QStringLiteral("Hesap · SHA1 · 6 hane · 30 sn"));
    // Looks for the beginning of the secret, so a shortened form of it would be caught as well.
    EXPECT_FALSE(d.contains(QStringLiteral("JBSW")));
}

} // namespace
} // namespace pellum::test
