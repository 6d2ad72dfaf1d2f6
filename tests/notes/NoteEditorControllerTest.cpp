#include "notes/NoteEditorController.h"

#include "app/model/StickerRegistry.h"
#include "app/model/UIState.h"
#include "notes/NotesTestAccess.h"
#include "platform/ContinuousClock.h"
#include "support/ManualClock.h"
#include "vault/ConflictTitle.h"
#include "vault/DateTexts.h"
#include "vault/VaultTestAccess.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>

namespace pellum {
namespace {

using namespace Qt::StringLiterals;

// Table fields take UTF-8 literals.
struct Text {
    // Public so that checks can compare the plain string where the implicit conversion would not
    // be picked.
    QString value;
    // Left implicit on purpose: a braced table row can then hold a bare literal. The bytes are
    // decoded as UTF-8, which the Turkish letters in the tables need.
    Text(const char *s)
        : value(QString::fromUtf8(s))
    { }
    // Lets a computed value stand in the same column as literals, such as the body of 12345
    // letters in the counting test.
    Text(QString s)
        : value(std::move(s))
    { }
    // Passes a table field straight to setters that take a QString, without naming the member. The
    // reference is valid as long as the row it came from.
    operator const QString &() const { return value; }
};

QStringList texts(const std::vector<Text> &list)
{
    QStringList out;
    for (const auto &t : list)
        out.append(t.value);
    return out;
}


using Field = NoteEditorController::Field;
using SaveState = NoteEditorController::SaveState;
using test::at;
using test::testKey;

// Records nothing: it answers from the fields a test sets and logs the calls it gets.
class FakeRecorder : public EditorVoiceRecorder {
public:
    Phase phase_ = Phase::idle;
    // What finish reports back. With true, leaving a blank new note keeps it; with false the note
    // is discarded.
    bool finishAnswer = false;
    QStringList finished;
    Phase phase() const override { return phase_; }
    bool isBusy(const QString &) const override { return phase_ == Phase::recording; }
    // Start and finish share one log. The prefix tells them apart, so a list holding a bare note
    // id proves that finish was called and start was not.
    void start(const QString &owner, const QString &) override { finished.append(QStringLiteral("start:") + owner); }
    bool finish(const QString &owner) override
    {
        finished.append(owner);
        return finishAnswer;
    }
};

// Plays nothing: note and current pose as the running playback, and the counters show whether the
// editor asked to stop it or to clear its problems.
class FakePlayer : public EditorVoicePlayer {
public:
    std::optional<QString> note;
    std::optional<QString> current;
    int stops = 0;
    int cleared = 0;
    std::optional<QString> currentNoteID() const override { return note; }
    std::optional<QString> currentID() const override { return current; }
    void stop() override { ++stops; }
    void clearProblems() override { ++cleared; }
};

// Member order matters here: origin and ui are initialised from clock and so are declared after
// it, and the editor comes last because its environment points at the members above it.
class EditorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::FaultyFileSystem fs;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    test::ManualContinuousClock clock;
    // The zero point for elapsed(), taken once when the fixture is built. A table test that calls
    // SetUp again goes on counting from the same origin.
    const platform::ContinuousInstant origin = clock.now();
    UIState ui { &clock };
    StickerRegistry stickers;
    QStringList openedStickers;
    // Plays the part of the application's list of flush hooks. Tests call an entry themselves to
    // act out a lock or a move to the background.
    std::map<QUuid, std::function<void(EditorFlushReason)>> hooks;
    std::vector<double> writes; // seconds since the test began
    FakeRecorder recorder;
    FakePlayer player;
    std::unique_ptr<NoteEditorController> editor;

    // The store's retries wait on the clock: they go before it.
    ~EditorTest() override
    {
        // Left to the default, members are destroyed in reverse order of declaration, which would
        // take the clock away before the vault and the store. Within these three the order is also
        // fixed: the editor was given a pointer to the vault, and the vault was built on the
        // store.
        editor.reset();
        vault.reset();
        store.reset();
    }

    double elapsed() const { return std::chrono::duration<double>(clock.now() - origin).count(); }
    // The wall clock is the fixed start plus the manual clock's progress, so after advance(0.5) it
    // reads half a second past twelve. Dates in notes are therefore repeatable and move only when
    // a test moves time.
    Date nowDate() const { return at("2024-06-01T12:00:00Z").addingSeconds(elapsed()); }

    // Numbers the vault folders: the first SetUp uses "/1/", the next "/2/". No run can read the
    // file of an earlier one.
    int runs = 0;

    // Also called again by table tests: each run gets a vault of its own.
    void SetUp() override
    {
        // The editor holds a plain pointer to the vault, so it has to go before the vault is
        // replaced.
        editor.reset();
        ++runs;
        // Must precede the assignment below, which destroys the old store: no vault may be left
        // referring to it. The new store is built while the old one still exists, one more reason
        // for separate folders.
        vault.reset();
        store = std::make_unique<LocalStore>(
            dir.path() + QStringLiteral("/%1/Pellum/vault.json").arg(runs), fs, &clock);
        vault = std::make_unique<Vault>(*store, testKey(), [this] { return nowDate(); });
        // Notes the moment of each local change the vault reports. That is not proof of a finished
        // disk write; tests that care about the disk read the file or the save state.
        vault->onLocalChange = [this] { writes.push_back(elapsed()); };
    }

    NoteEditorController::Environment environment()
    {
        NoteEditorController::Environment env;
        env.ui = &ui;
        env.clock = &clock;
        // Derived from the same manual clock as env.clock, so the editor's two notions of time
        // cannot drift apart.
        env.wallClock = [this] { return nowDate().referenceSeconds(); };
        // The returned id is the key under which the hook is stored, and the editor hands it back
        // to remove the hook. After leaving, an empty map shows that nothing stayed registered.
        env.addFlushHook = [this](std::function<void(EditorFlushReason)> hook) {
            const QUuid id = QUuid::createUuid();
            hooks[id] = std::move(hook);
            return id;
        };
        env.removeFlushHook = [this](const QUuid &id) { hooks.erase(id); };
        env.stickers = &stickers;
        env.openSticker = [this](const QString &id) { openedStickers.append(id); };
        env.features.recorder = &recorder;
        env.features.player = &player;
        return env;
    }

    QString addNote(const QString &title, const QString &body, const QString &notebook = {})
    {
        const QString id = vault->createNote(title, body, notebook).id;
        // Creating the note is a local change itself. Clearing the log lets a test count only what
        // the editor causes from here on.
        writes.clear();
        return id;
    }

    void open(const QString &id, bool startEditing = false)
    {
        // The new controller is constructed before the assignment destroys the previous one, so
        // both exist for a moment. A test that wants the old editor's leaving behaviour calls
        // leaveNote before it opens the next note.
        editor = std::make_unique<NoteEditorController>(id, startEditing, environment());
        editor->setVault(vault.get());
        // The vault is set first, so the editor has a note to show by the time it appears. The
        // settle after it delivers whatever these calls have queued.
        editor->appear();
        settle();
    }

    static void settle()
    {
        // Handling one event may queue another, so a single pass could stop halfway through a
        // chain. The number of rounds is fixed, which keeps the wait bounded even if something
        // keeps posting.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // The delayed save writes the vault file in the background: its answer
    // is awaited here, as the event loop would get it.
    void advance(double seconds)
    {
        // Time moves first, then the due timers run and start a save, then finishWrites waits for
        // the background write, and the last settle delivers its answer to the editor. Checking
        // the save state before that last step could still find the old one.
        clock.advance(std::chrono::nanoseconds(static_cast<qint64>(seconds * 1e9)));
        settle();
        if (vault)
            vault->finishWrites();
        settle();
    }

    void type(const QString &more) { editor->setText(editor->text() + more); }

    // What a sync pull does with a newer server version: the clean item
    // replaces the stored one and the lists are rebuilt.
    void remoteChange(const QString &id, const std::function<void(NotePayload &)> &change)
    {
        // Starts from the payload the vault holds, so a change function that touches one field
        // leaves the others equal to the stored note. That is how a test gets a pure notebook
        // move.
        NotePayload p = vault->note(id)->payload;
        change(p);
        // Set after the change function ran, so a date written by that function would not last.
        p.modifiedAt = nowDate();
        store->upsert(test::noteItem(id, p, false, 9, false));
        store->save();
        // The store was changed behind the vault's back. Until this reload the vault still shows
        // the old note and an open editor has nothing to react to.
        vault->reload();
    }

    // A deletion for good pulled from the server: a tombstone replaces the item.
    void remoteDeleteForGood(const QString &id)
    {
        store->upsert(StoredItem { id, kinds::note, QByteArray(), true, 10, false });
        store->save();
        vault->reload();
    }

    std::vector<Note> copies() const
    {
        // Copies are recognised by the Turkish suffix of their title, the one conflictTitle adds.
        // Test notes must therefore not end in it themselves, or they would be counted.
        std::vector<Note> out;
        for (const auto &n : vault->notes())
            if (n.payload.title.endsWith(QStringLiteral("(çakışan kopya)")))
                out.push_back(n);
        return out;
    }
};

// ---- Saving -------------------------------------------------------------------

TEST_F(EditorTest, OneCharacterIsSavedHalfASecondLater)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
    open(id);
    type(QStringLiteral("x"));
    EXPECT_EQ(editor->saveState(), SaveState::pending);
    // 0.49 s stays just short of the half second and the following 0.01 s completes it, which pins
    // the delay from both sides.
    advance(0.49);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(editor->saveState(), SaveState::pending);
    advance(0.01);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("metinx"));
    EXPECT_EQ(editor->saveState(), SaveState::saved);
    EXPECT_FALSE(NotesTestAccess::hasChanges(editor));
    // After the save nothing may be left waiting, neither a change nor the time since when one has
    // been pending.
    EXPECT_FALSE(NotesTestAccess::saveDelay(editor).pendingSince);
}

TEST_F(EditorTest, ContinuousTypingSavesAboutEveryFiveSeconds)
{
    const QString id = addNote(QStringLiteral("Başlık"), QString());
    open(id);
    // A key every 0.3 s for 11 s.
    for (int i = 0; i < 37; ++i) {
        // The keys are 0.3 s apart, so the half-second pause that normally triggers a save never
        // comes. Only an upper limit on the wait can write here, about 5 s after the first unsaved
        // key.
        type(QStringLiteral("a"));
        advance(0.3);
    }
    ASSERT_GE(writes.size(), 2u);
    EXPECT_NEAR(writes[0], 5.0, 0.31);
    // The first save falls near 5.0 s, the next key comes at 17 x 0.3 = 5.1 s, and five seconds
    // after that is 10.1 s. The tolerance is a little more than one 0.3 s step, since time jumps
    // by whole steps.
    EXPECT_NEAR(writes[1], 10.1, 0.31);
    // The stored body matches what was typed once the last save ran.
    advance(0.5);
    EXPECT_EQ(vault->note(id)->payload.body, QString(37, QLatin1Char('a')));
}

TEST_F(EditorTest, ACharacterTypedAndDeletedWritesNothing)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
    open(id);
    type(QStringLiteral("x"));
    advance(0.2);
    // The text equals the stored one again, yet the state remains pending until the wait that the
    // x began has run out.
    editor->setText(QStringLiteral("metin"));
    EXPECT_EQ(editor->saveState(), SaveState::pending);
    // 0.2 + 0.3 s reaches the half second counted from the x, although the text was put back only
    // 0.3 s ago. Returning to the stored text does not start the wait anew, and when it ends there
    // is no difference to write.
    advance(0.3);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(editor->saveState(), SaveState::saved);
}

TEST_F(EditorTest, AFailedSaveKeepsTheEditsAndTriesAgain)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
    open(id);
    fs.fault = test::FaultyFileSystem::Fault::rename;
    type(QStringLiteral("x"));
    advance(0.5);
    EXPECT_EQ(editor->saveState(), SaveState::failed);
    EXPECT_TRUE(NotesTestAccess::hasChanges(editor));
    fs.fault = test::FaultyFileSystem::Fault::none;
    // No time passes between clearing the fault and this call, so the result comes from the flush
    // itself and not from a retry on the clock.
    NotesTestAccess::flush(editor, EditorFlushReason::background);
    EXPECT_EQ(editor->saveState(), SaveState::saved);
    EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("metinx"));
}

TEST_F(EditorTest, TrashedNoteGetsNoDelayedSaveButFlushAndLeavingWrite)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
    vault->setDeleted(id, true);
    // Moving the note to the trash goes through the vault too. The log is emptied so that the
    // checks below see the editor's writes alone.
    writes.clear();
    open(id);
    editor->togglePin();
    EXPECT_TRUE(editor->pinned());
    EXPECT_FALSE(editor->hasPendingSave());
    // Ten times the normal delay: had a save been scheduled for the pin, it would have run by now.
    advance(5);
    EXPECT_TRUE(writes.empty());
    // A flush writes it. A trashed stored note takes no edits in place: the
    // vault keeps them in a copy.
    NotesTestAccess::flush(editor, EditorFlushReason::background);
    EXPECT_FALSE(writes.empty());
    EXPECT_FALSE(NotesTestAccess::hasChanges(editor));
    EXPECT_TRUE(vault->note(id)->deleted);

    writes.clear();
    settle();
    // The second half repeats the check with leaving in place of a flush: the title edit is not
    // scheduled either, and leaveNote is what writes it.
    editor->setTitle(QStringLiteral("Yeni"));
    EXPECT_FALSE(editor->hasPendingSave());
    editor->leaveNote();
    EXPECT_FALSE(writes.empty());
}

// ---- The stored note changing under the editor ----------------------------------

TEST_F(EditorTest, OwnSavesNeverMakeAConflictCopy)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
    open(id);
    // Each round saves twice, once by the delay and once by a flush right after another key. Both
    // ways of saving must leave the editor recognising the stored note as its own.
    for (int round = 0; round < 3; ++round) {
        type(QStringLiteral(" söz"));
        advance(0.5);
        type(QStringLiteral("!"));
        NotesTestAccess::flush(editor, EditorFlushReason::background);
        settle();
    }
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(vault->notes().size(), 1u);
    EXPECT_FALSE(ui.toast());
    // The base has moved along with the editor's last save. Were it left behind, the editor's own
    // write would look like a change from elsewhere and produce a copy.
    EXPECT_EQ(NotesTestAccess::base(editor)->modifiedAt, vault->note(id)->payload.modifiedAt);
}

TEST_F(EditorTest, ReactsToStoredChanges)
{
    struct Case {
        const char *name;
        bool localEdit; // body typed before the change arrives
        std::function<void(NotePayload &)> remote;
        QString shownBody; // what the editor shows afterwards
        QString shownNotebook;
        size_t copies;
        bool toast;
    };
    const std::vector<Case> cases = {
        { "unchanged editor takes the new version", false,
            [](NotePayload &p) { p.body = QStringLiteral("uzaktan"); }, QStringLiteral("uzaktan"), QString(), 0,
            false },
        { "local edits become a copy", true, [](NotePayload &p) { p.body = QStringLiteral("uzaktan"); },
            QStringLiteral("uzaktan"), QString(), 1, true },
        { "a notebook move keeps the text edits", true, [](NotePayload &p) { p.notebook = QStringLiteral("İş"); },
            QStringLiteral("metin yerel"), QStringLiteral("İş"), 0, false },
        { "a new date alone changes nothing", true, [](NotePayload &) {}, QStringLiteral("metin yerel"), QString(),
            0, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The UI state belongs to the fixture and outlives SetUp, so a toast from the previous row
        // would otherwise count for this one.
        ui.setToast(std::nullopt);
        const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
        open(id);
        if (c.localEdit)
            type(QStringLiteral(" yerel"));
        // No time has passed since the typing, so " yerel" is still unsaved when the stored note
        // changes. That overlap is what the rows with local edits are about.
        remoteChange(id, c.remote);
        settle();
        EXPECT_EQ(editor->text(), c.shownBody);
        EXPECT_EQ(editor->notebook(), c.shownNotebook);
        EXPECT_EQ(copies().size(), c.copies);
        EXPECT_EQ(ui.toast().has_value(), c.toast);
        if (c.toast) {
            EXPECT_EQ(*ui.toast(), NoteEditorController::kConflictToast);
        }
        if (c.copies == 1) {
            EXPECT_EQ(copies().front().payload.body, QStringLiteral("metin yerel"));
            // A click on the toast opens the copy.
            EXPECT_EQ(ui.toastNoteID(), copies().front().id);
        }
        if (!c.localEdit) {
            // Taking over a stored version starts a fresh history. An undo step left here would
            // bring the replaced text back over the new one.
            EXPECT_FALSE(editor->canUndo());
        }
        // Whatever stays unsaved is written normally afterwards, without a copy.
        advance(0.5);
        EXPECT_EQ(copies().size(), c.copies);
        EXPECT_EQ(vault->note(id)->payload.body, c.shownBody);
        EXPECT_EQ(vault->note(id)->payload.notebook, c.shownNotebook);
        editor.reset();
    }
}

// A note deleted for good elsewhere while the user typed: the typed text
// survives as a conflict copy, the toast says so, and leaving writes nothing
// more. A change of only the pin has nothing to keep.
TEST_F(EditorTest, TypedTextSurvivesANoteThatVanished)
{
    // The four rows cross two ways of vanishing with two kinds of unsaved edit. Only the kind of
    // edit decides whether a copy is made.
    struct Case {
        const char *name;
        bool tombstone; // a pulled deletion, or no item at all
        bool editText;
        size_t copies;
    };
    const std::vector<Case> cases = {
        { "pulled deletion, typed text", true, true, 1 },
        { "item gone, typed text", false, true, 1 },
        { "pulled deletion, only the pin", true, false, 0 },
        { "item gone, only the pin", false, false, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ui.setToast(std::nullopt);
        const QString id = addNote(QStringLiteral("Liste"), QStringLiteral("süt"));
        open(id);
        if (c.editText)
            type(QStringLiteral(", ekmek"));
        else
            editor->togglePin();
        if (c.tombstone) {
            remoteDeleteForGood(id);
        } else {
            store->purge({ id }); // never synced: the item vanishes
            vault->reload();
        }
        settle();
        ASSERT_FALSE(vault->note(id));
        ASSERT_EQ(copies().size(), c.copies);
        // Saved, though the note no longer exists: the typed text now lives in the copy, or there
        // was nothing worth keeping, so the editor has nothing left to write.
        EXPECT_EQ(editor->saveState(), SaveState::saved);
        EXPECT_FALSE(NotesTestAccess::hasChanges(editor));
        if (c.copies) {
            const Note copy = copies().front();
            EXPECT_EQ(copy.payload.title, conflictTitle(QStringLiteral("Liste")));
            EXPECT_EQ(copy.payload.body, QStringLiteral("süt, ekmek"));
            EXPECT_FALSE(copy.deleted);
            // Looks in the store as well as in the vault's list, since the text must be held where
            // it gets written to the file.
            ASSERT_TRUE(store->item(copy.id));
            ASSERT_TRUE(ui.toast());
            EXPECT_EQ(*ui.toast(), QStringLiteral("Not başka bir cihazda değişti. Yazdıkların çakışan kopya olarak kaydedildi."));
            EXPECT_EQ(ui.toastNoteID(), copy.id);
        } else {
            EXPECT_EQ(vault->notes().size(), 0u);
        }
        editor->leaveNote();
        // Longer than the half-second delay, so a save still waiting from before would run now and
        // show up as a second copy.
        advance(1);
        EXPECT_EQ(copies().size(), c.copies);
        editor.reset();
    }
}

// A sync run that kept this device's saved text as a copy puts the other
// device's text into the note: the editor takes it over and says where the
// user's words went, with the copy one click away. Announcements of other
// notes, or before the editor is on screen, show nothing.
TEST_F(EditorTest, AConflictCopyMadeBySyncIsAnnouncedForTheOpenNote)
{
    const QString id = addNote(QStringLiteral("Plan"), QStringLiteral("yerel"));
    const QString other = addNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    editor = std::make_unique<NoteEditorController>(id, false, environment());
    editor->setVault(vault.get());
    // The editor has its vault but has not appeared yet, so this announcement must leave no toast.
    editor->syncMadeConflictCopy(id, other);
    EXPECT_FALSE(ui.toast());
    editor->appear();
    settle();

    // What the engine leaves behind: the server's text in the note, ours in the copy.
    const QString copy = vault->createNote(conflictTitle(QStringLiteral("Plan")), QStringLiteral("yerel")).id;
    remoteChange(id, [](NotePayload &p) { p.body = QStringLiteral("uzaktan"); });
    // Names the other note as the one that got a copy, so the open editor stays quiet.
    editor->syncMadeConflictCopy(other, copy);
    EXPECT_FALSE(ui.toast());
    // The same note's id in upper case must still match: ids are compared here without regard to
    // case.
    editor->syncMadeConflictCopy(id.toUpper(), copy);
    settle();
    EXPECT_EQ(editor->text(), QStringLiteral("uzaktan"));
    EXPECT_EQ(ui.toast(), NoteEditorController::kConflictToast);
    EXPECT_EQ(ui.toastNoteID(), copy);
    // Only the sync's copy: the editor had nothing unsaved to keep.
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(editor->saveState(), SaveState::saved);
    // The toast and the note it links to expire together. A link that outlasted its toast would
    // point a later click at the wrong note.
    advance(NoteEditorController::kToastSeconds);
    EXPECT_FALSE(ui.toast());
    EXPECT_FALSE(ui.toastNoteID());
}

TEST_F(EditorTest, NotebookOnlyChangeTest)
{
    // Builds a fresh payload for each call, so a row's change cannot leak into the next row or
    // into the side it is compared with.
    auto payload = [] {
        NotePayload p = test::notePayload(QStringLiteral("T"), QStringLiteral("B"));
        p.notebook = QStringLiteral("İş");
        p.tags = { QStringLiteral("a"), QStringLiteral("b") };
        return p;
    };
    struct Case {
        const char *name;
        std::function<void(NotePayload &)> change;
        bool expected;
    };
    AttachmentMeta meta;
    meta.id = QStringLiteral("0b0c5a40-1d2e-4e55-9a47-0d5f8f8b7c11");
    meta.mime = QStringLiteral("image/jpeg");
    const std::vector<Case> cases = {
        { "same notebook", [](NotePayload &p) { p.body = QStringLiteral("x"); }, false },
        { "notebooks equal up to normalisation",
            [](NotePayload &p) {
                p.notebook = QStringLiteral("Çi\u00e7ek");
            },
            true },
        { "another notebook and a newer date",
            [](NotePayload &p) {
                p.notebook = QStringLiteral("Okuma");
                // A different date does not count against a notebook-only change; every move
                // brings a new date along.
                p.modifiedAt = at("2030-01-01T00:00:00Z");
            },
            true },
        { "another notebook and one attachment more",
            [meta](NotePayload &p) {
                p.notebook = QStringLiteral("Okuma");
                // A different attachment list is disregarded as well, so a move that arrives
                // together with a new file still counts as a move.
                p.attachments.push_back(meta);
            },
            true },
        { "tags in another order",
            [](NotePayload &p) {
                p.notebook = QStringLiteral("Okuma");
                // Tags are compared as a sequence: the same two in another order already make this
                // more than a notebook change.
                p.tags = { QStringLiteral("b"), QStringLiteral("a") };
            },
            false },
        { "another pin flag",
            [](NotePayload &p) {
                p.notebook = QStringLiteral("Okuma");
                p.pinned = true;
            },
            false },
        { "a kept key on one side only",
            [](NotePayload &p) {
                p.notebook = QStringLiteral("Okuma");
                // Keys carried in extra count as content. If they were skipped here, a difference
                // in one would pass unnoticed as a mere move.
                p.extra[QStringLiteral("color")] = JSONValue(QStringLiteral("red"));
            },
            false },
        { "no notebook against a named one", [](NotePayload &p) { p.notebook.clear(); }, true },
    };
    for (const auto &c : cases) {
        NotePayload stored = payload();
        // The altered payload takes the place of the stored note and the untouched one that of the
        // editor's side.
        c.change(stored);
        EXPECT_EQ(NoteEditorController::isNotebookOnlyChange(stored, payload()), c.expected) << c.name;
    }
    // One name uses the single character ç, the other c followed by a combining cedilla. They are
    // canonically equal, so this is the same notebook and no move took place.
    NotePayload composed = payload();
    composed.notebook = QStringLiteral("Çiçek");
    NotePayload decomposed = payload();
    decomposed.notebook = QStringLiteral("C\u0327ic\u0327ek");
    EXPECT_FALSE(NoteEditorController::isNotebookOnlyChange(decomposed, composed));
}

// ---- Undo and redo ----------------------------------------------------------------

TEST_F(EditorTest, UndoRestoresTitleAndBodyTogetherAndKeepsRedo)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("01234567"));
    open(id);
    EXPECT_FALSE(editor->canUndo()); // nothing to undo after loading
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("01234567"));

    // Three letters typed at offset 5, then a title change after a pause.
    for (const char *t : { "01234a567", "01234ab567", "01234abc567" })
        editor->setText(QString::fromUtf8(t));
    // The three texts were set without any time between them and form one undo step; the pause of
    // 2 s closes it, so the title change becomes a step of its own. The delayed save also runs
    // within these pauses and must not drop the history.
    advance(2);
    editor->setTitle(QStringLiteral("Başlık!"));
    advance(2);

    // The history now holds three states: the loaded one, the one with "abc" and the one with the
    // new title. The first undo returns to the middle state, the second to the loaded one.
    editor->undo();
    EXPECT_EQ(editor->title(), QStringLiteral("Başlık"));
    EXPECT_EQ(editor->text(), QStringLiteral("01234abc567"));
    EXPECT_TRUE(editor->canRedo());
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("01234567"));
    ASSERT_TRUE(editor->caretRequest());
    // The caret goes to where the undone letters began, offset 5. Redo puts it behind them again,
    // at 5 + 3 = 8.
    EXPECT_EQ(editor->caretRequest()->offset, 5);
    EXPECT_TRUE(editor->canRedo());
    // Kept to show that each request carries a new id, by which two requests can be told apart
    // even if their offsets were equal.
    const QUuid first = editor->caretRequest()->id;

    editor->redo();
    EXPECT_EQ(editor->text(), QStringLiteral("01234abc567"));
    EXPECT_EQ(editor->caretRequest()->offset, 8);
    EXPECT_NE(editor->caretRequest()->id, first);
    EXPECT_TRUE(editor->canRedo()); // the title step is still ahead
    editor->redo();
    EXPECT_EQ(editor->title(), QStringLiteral("Başlık!"));
    EXPECT_FALSE(editor->canRedo());
    // The restored state is saved like any edit.
    advance(0.5);
    EXPECT_EQ(vault->note(id)->payload.title, QStringLiteral("Başlık!"));
}

TEST_F(EditorTest, EditActionsArePublishedForTitleAndBodyOnly)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("x"));
    open(id);
    // No field has the focus yet, so there is no text for undo and redo to act on.
    EXPECT_FALSE(editor->editActions(false));
    editor->setFocus(Field::body);
    auto actions = editor->editActions(false);
    ASSERT_TRUE(actions);
    EXPECT_FALSE(actions->canUndo);
    EXPECT_FALSE(editor->editActions(true)); // a sheet is key
    type(QStringLiteral("y"));
    actions = editor->editActions(false);
    ASSERT_TRUE(actions && actions->canUndo);
    // The published actions act on the live editor, so calling one changes the text at once.
    actions->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("x"));
    editor->setFocus(Field::tag);
    EXPECT_FALSE(editor->editActions(false));
}

// ---- Flush, leaving, tags ------------------------------------------------------------

TEST_F(EditorTest, FlushForLockCommitsTheTypedTagAndBackgroundLeavesIt)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("x"));
    open(id);
    // The hooks are called below through begin(), which relies on there being exactly one.
    ASSERT_EQ(hooks.size(), 1u);
    editor->startAddingTag();
    editor->setNewTag(QStringLiteral("iş"));
    type(QStringLiteral("y"));
    // A background flush writes the body but leaves the half-typed tag in its open field, so the
    // user can go on with it.
    hooks.begin()->second(EditorFlushReason::background);
    EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("xy"));
    EXPECT_TRUE(vault->note(id)->payload.tags.isEmpty());
    EXPECT_TRUE(editor->addingTag());
    // A lock ends the editing, so here the open tag is committed and its field closed before the
    // note is written.
    hooks.begin()->second(EditorFlushReason::lock);
    EXPECT_EQ(vault->note(id)->payload.tags, QStringList { QStringLiteral("iş") });
    EXPECT_FALSE(editor->addingTag());
    editor->leaveNote();
    EXPECT_TRUE(hooks.empty());
}

TEST_F(EditorTest, CommitTagTrimsAndRefusesDuplicates)
{
    struct Case {
        Text typed;
        // The rule the rows spell out: outer white space is trimmed, then the # signs at both ends
        // are removed, with no second trim. So "# name" becomes " name" with its space, while the
        // inner # of "x#y" stays. Empty results and exact duplicates are dropped.
        std::vector<Text> tags; // afterwards, starting from {"i"}
    };
    const std::vector<Case> cases = {
        { "  #name  ", { "i", "name" } },
        { "##name##", { "i", "name" } },
        { "#", { "i" } },
        { "   ", { "i" } },
        { "# name", { "i", " name" } },
        { "two words", { "i", "two words" } },
        { "i", { "i" } },
        { "İ", { "i", "İ" } },
        { "\tx#y\t", { "i", "x#y" } },
    };
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("x"));
    open(id);
    for (const auto &c : cases) {
        // Sets the tags directly, without the commit path under test, so each row starts from the
        // same list.
        NotesTestAccess::setTags(editor, { QStringLiteral("i") });
        editor->startAddingTag();
        editor->setNewTag(c.typed);
        editor->commitTag();
        EXPECT_EQ(editor->tags(), texts(c.tags)) << c.typed.value.toStdString();
        EXPECT_FALSE(editor->addingTag());
        EXPECT_TRUE(editor->newTag().isEmpty());
    }
    // Focus leaving the open field keeps what was typed.
    NotesTestAccess::setTags(editor, {});
    editor->startAddingTag();
    editor->setNewTag(QStringLiteral("okul"));
    // Moving the focus is enough to commit the tag; there is no commitTag call here.
    editor->setFocus(Field::body);
    EXPECT_EQ(editor->tags(), QStringList { QStringLiteral("okul") });
    // One press of the cross removes every copy of a tag.
    NotesTestAccess::setTags(editor, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a") });
    editor->removeTag(QStringLiteral("a"));
    EXPECT_EQ(editor->tags(), QStringList { QStringLiteral("b") });
}

TEST_F(EditorTest, LeavingABlankNewNoteDiscardsItUnlessARecordingRuns)
{
    const QString blank = vault->createNote().id;
    open(blank);
    // The note was opened without asking for editing, yet a blank one starts in editing with the
    // focus on the title.
    EXPECT_TRUE(editor->editing());
    EXPECT_EQ(editor->focus(), Field::title);
    // Makes the player claim to be playing this note, so that leaving has a playback to stop.
    player.note = blank;
    editor->leaveNote();
    EXPECT_FALSE(vault->note(blank));
    EXPECT_EQ(player.stops, 1);
    EXPECT_EQ(player.cleared, 1);
    // Leaving asks the recorder to finish for this note. Its answer, false at first, decides that
    // the blank note may be discarded.
    EXPECT_EQ(recorder.finished, QStringList { blank });

    const QString other = vault->createNote().id;
    // The recorder now reports that a recording belongs to the note. Discarding the note would
    // lose that recording, so the still blank note stays.
    recorder.finishAnswer = true;
    open(other);
    editor->leaveNote();
    EXPECT_TRUE(vault->note(other));

    // Edits the disk does not take: "Not kaydedilemedi", why, and that the
    // vault keeps them.
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("x"));
    open(id, true);
    EXPECT_EQ(editor->focus(), Field::body);
    fs.fault = test::FaultyFileSystem::Fault::rename;
    type(QStringLiteral("y"));
    editor->leaveNote();
    ASSERT_TRUE(ui.toast());
    EXPECT_EQ(*ui.toast(),
        QStringLiteral("Not kaydedilemedi: Kasa dosyası, geçici dosyasıyla aynı diske taşınamadı. ")
            + NoteEditorController::kHeldEditText);
    // Only the disk refused the edit. The vault has taken it, which is what the second part of the
    // toast tells the user.
    EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("xy"));
}

// Edits the vault refuses (here: a vault file that could not be read, so
// nothing may be written) go with the editor, which says so.
TEST_F(EditorTest, EditsTheVaultRefusesAreToldAsNotSaved)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("x"));
    open(id);
    VaultTestAccess::setLoadProblem(*store, VaultLoadProblem::unreadable);
    type(QStringLiteral("y"));
    advance(0.5);
    EXPECT_EQ(editor->saveState(), SaveState::failed);
    ASSERT_TRUE(editor->saveFailure());
    editor->leaveNote();
    ASSERT_TRUE(ui.toast());
    // No reason and no promise that the edit is kept, unlike the toast for a failing disk: the
    // vault did not take the text, and its body is still "x".
    EXPECT_EQ(*ui.toast(), QStringLiteral("Not kaydedilemedi."));
    EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("x"));
}

// The disk refuses an edit: the indicator says why, leaving the editor
// keeps the edit in the vault, and the store writes it by itself once the
// disk takes it; the note opened again shows it.
TEST_F(EditorTest, AnEditTheDiskRefusedOutlivesTheEditorAndIsWrittenByItself)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
    const QString other = addNote(QStringLiteral("Diğer"), QStringLiteral("ikinci"));
    open(id);
    fs.fault = test::FaultyFileSystem::Fault::write;
    fs.code = ENOSPC;
    type(QStringLiteral(" ve dahası"));
    advance(0.5);
    EXPECT_EQ(editor->saveState(), SaveState::failed);
    ASSERT_TRUE(editor->saveFailure());
    EXPECT_EQ(editor->saveFailure()->reason(), QStringLiteral("Diskte yer kalmadı."));

    // Another note is opened: this editor goes.
    editor->leaveNote();
    ASSERT_TRUE(ui.toast());
    EXPECT_EQ(*ui.toast(), QStringLiteral("Not kaydedilemedi: Diskte yer kalmadı. ") + NoteEditorController::kHeldEditText);
    open(other);
    EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("metin ve dahası"));
    const auto inStore = store->item(id);
    ASSERT_TRUE(inStore);
    // Store items hold sealed payloads. Opening one takes the key and the same associated data it
    // was sealed with, built from the note's id and kind.
    EXPECT_EQ(NotePayload::decode(unseal(inStore->payload, testKey(), itemAssociatedData(id, kinds::note)))->body,
        QStringLiteral("metin ve dahası"));
    // Reads and decodes the file anew on every call, so it shows what has reached the disk and not
    // what the store holds in memory. An item that is missing yields an empty string.
    const auto onDisk = [&] {
        const auto file = VaultFile::decode(test::readBytes(store->fileURL().value()));
        for (const StoredItem &item : file->items)
            if (item.id == id)
                return NotePayload::decode(unseal(item.payload, testKey(), itemAssociatedData(id, kinds::note)))->body;
        return QString();
    };
    EXPECT_EQ(onDisk(), QStringLiteral("metin"));

    // Still full at the first retry; the second lands.
    advance(LocalStore::kRetrySeconds);
    EXPECT_EQ(onDisk(), QStringLiteral("metin"));
    fs.fault = test::FaultyFileSystem::Fault::none;
    // No editor is open on this note any more and nobody asks for a save: the store's own retry
    // writes the text when the clock reaches it.
    advance(LocalStore::kRetrySeconds);
    EXPECT_EQ(onDisk(), QStringLiteral("metin ve dahası"));
    EXPECT_FALSE(store->writes().failure());

    open(id);
    EXPECT_EQ(editor->text(), QStringLiteral("metin ve dahası"));
    EXPECT_EQ(editor->saveState(), SaveState::saved);
}

// While the editor stays open, the store's retry that lands turns its
// indicator to saved, and a reason that changes is shown.
TEST_F(EditorTest, TheIndicatorFollowsTheStoresRetries)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
    open(id);
    int failureChanges = 0;
    // Counts the announcements of the failure, so the test can tell a reason that is really new
    // from the same one reported again.
    QObject::connect(editor.get(), &NoteEditorController::saveFailureChanged, [&] { ++failureChanges; });
    fs.fault = test::FaultyFileSystem::Fault::sync;
    fs.code = EDQUOT;
    type(QStringLiteral("x"));
    advance(0.5);
    ASSERT_EQ(editor->saveState(), SaveState::failed);
    EXPECT_EQ(editor->saveFailure()->kind, SaveFailure::Kind::diskFull);
    // The retry fails once more, but for another cause. The state stays failed while the reason
    // shown has to change.
    fs.code = EACCES;
    advance(LocalStore::kRetrySeconds);
    EXPECT_EQ(editor->saveState(), SaveState::failed);
    EXPECT_EQ(editor->saveFailure()->reason(), QStringLiteral("Kasa klasörüne yazılamıyor."));
    // One announcement for the first failure and one for the changed reason. The third follows
    // below, when the retry succeeds and the failure is cleared.
    EXPECT_EQ(failureChanges, 2);
    fs.fault = test::FaultyFileSystem::Fault::none;
    advance(LocalStore::kRetrySeconds);
    EXPECT_EQ(editor->saveState(), SaveState::saved);
    EXPECT_FALSE(editor->saveFailure());
    EXPECT_FALSE(NotesTestAccess::hasChanges(editor));
    EXPECT_EQ(failureChanges, 3);
}

// ---- Commands ---------------------------------------------------------------------

TEST_F(EditorTest, InsertSnippetAppendsAtTheEnd)
{
    struct Case {
        Text body;
        FormatSnippet snippet;
        Text expected;
    };
    // Block snippets such as headings, lists, quotes and code need a line of their own: a line
    // break goes in front unless the body is empty or already ends with one, so "abc" and "abc\n"
    // both give "abc\n## ". Inline snippets are joined on directly.
    const std::vector<Case> cases = {
        { "", FormatSnippet::heading, "## " },
        { "abc", FormatSnippet::heading, "abc\n## " },
        { "abc\n", FormatSnippet::heading, "abc\n## " },
        { "abc", FormatSnippet::bold, "abc**kalın**" },
        { "", FormatSnippet::link, "[bağlantı](https://)" },
        { "x", FormatSnippet::code, "x\n```\n\n```" },
        { "x", FormatSnippet::task, "x\n- [ ] " },
        { "x ", FormatSnippet::italic, "x _italik_" },
        { "x", FormatSnippet::quote, "x\n> " },
        { "x", FormatSnippet::bullet, "x\n- " },
    };
    const QString id = addNote(QStringLiteral("Başlık"), QString());
    open(id);
    for (const auto &c : cases) {
        // Turned off before each row so that the checks show the insertion itself switching
        // editing on.
        NotesTestAccess::setEditing(editor, false);
        editor->setText(c.body);
        editor->insertSnippet(c.snippet);
        EXPECT_EQ(editor->text(), c.expected.value);
        EXPECT_TRUE(editor->editing());
        EXPECT_EQ(editor->focus(), Field::body);
    }
    EXPECT_FALSE(editor->caretRequest());
}

TEST_F(EditorTest, CountsLineAndReadingTime)
{
    struct Case {
        Text title, body, counts;
    };
    // Title and body are counted together, and characters are counted as the reader sees them. In
    // the last row the title has 6, the accented e counts as one, the CR LF pair as one and
    // "satır" as 5, which makes 13. Thousands are grouped with a dot.
    const std::vector<Case> cases = {
        { "a", "b c", "3 kelime · 4 karakter" },
        { "", "", "0 kelime · 0 karakter" },
        { "", QString(12345, QLatin1Char('x')), "1 kelime · 12.345 karakter" },
        { "Başlık", "e\u0301\r\nsatır", "3 kelime · 13 karakter" },
    };
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
    open(id);
    for (const auto &c : cases) {
        editor->setTitle(c.title);
        editor->setText(c.body);
        EXPECT_EQ(editor->countsText(), c.counts.value) << c.body.value.left(10).toStdString();
    }
    struct Minutes {
        qint64 words, minutes;
    };
    // Whole minutes at 200 words each, rounded down but never below one: 399 words give 1 and 650
    // give 3.
    for (const auto &m : std::vector<Minutes> { { 0, 1 }, { 199, 1 }, { 200, 1 }, { 399, 1 }, { 400, 2 }, { 650, 3 } })
        EXPECT_EQ(NoteEditorController::readingMinutes(m.words), m.minutes) << m.words;
    editor->setText(QStringLiteral("bir iki"));
    // The date comes from the stored note while the minutes come from the text being edited, which
    // has not been saved at this point.
    EXPECT_EQ(editor->readingTimeText(),
        fullDateText(vault->note(id)->payload.modifiedAt) + QStringLiteral(" · 1 dk okuma"));
}

TEST_F(EditorTest, NotebookChoices)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("x"), QStringLiteral("Gizli"));
    open(id);
    const QStringList withVault = editor->notebookChoices();
    EXPECT_EQ(withVault.first(), QStringLiteral("İş"));
    EXPECT_TRUE(withVault.contains(QStringLiteral("Gizli")));
    // The empty string stands for no notebook and closes the list.
    EXPECT_EQ(withVault.last(), QString());
    // A name that no note in the vault uses yet is put in front, so the editor's current choice
    // can always be found in the list.
    editor->setNotebook(QStringLiteral("Bilinmeyen"));
    EXPECT_EQ(editor->notebookChoices().first(), QStringLiteral("Bilinmeyen"));

    // Without a vault and with an empty environment the editor must still offer the four built-in
    // notebooks and the empty choice.
    NoteEditorController lone(QStringLiteral("none"), false, {});
    EXPECT_EQ(lone.notebookChoices(),
        (QStringList { QStringLiteral("İş"), QStringLiteral("Kişisel"), QStringLiteral("Okuma"),
            QStringLiteral("Fikirler"), QString() }));
}

TEST_F(EditorTest, PolishAppliesOnlyToTheTextItWasMadeFor)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("yanlş"));
    open(id);
    type(QStringLiteral(" yazı"));
    editor->requestPolish();
    ASSERT_TRUE(editor->polishRequest());
    EXPECT_EQ(editor->polishRequest()->body, QStringLiteral("yanlş yazı"));
    EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("yanlş yazı")); // saved first
    // Taken as a copy because applying the result clears the editor's own request, as the check
    // below shows.
    const auto request = *editor->polishRequest();
    editor->applyPolish(QStringLiteral("yanlış yazı"), request);
    EXPECT_EQ(editor->text(), QStringLiteral("yanlış yazı"));
    EXPECT_FALSE(editor->polishRequest());

    editor->requestPolish();
    const auto second = *editor->polishRequest();
    // Changes the text after the request was made. The result belongs to a body that is no longer
    // there, and applying it would wipe out the new character.
    type(QStringLiteral("!"));
    editor->applyPolish(QStringLiteral("başka"), second);
    EXPECT_EQ(editor->text(), QStringLiteral("yanlış yazı!"));
    EXPECT_EQ(*ui.toast(), QStringLiteral("Not bu sırada değişti; düzeltme uygulanmadı."));
}

TEST_F(EditorTest, HeaderCommands)
{
    const QString id = addNote(QStringLiteral("Başlık"), QStringLiteral("metin"));
    open(id);
    ui.setSelectedNoteID(id);

    EXPECT_EQ(editor->shareText(), QStringLiteral("# Başlık\n\nmetin"));
    // An empty title leaves out the heading and its blank line, and the body is shared alone.
    editor->setTitle(QString());
    EXPECT_EQ(editor->shareText(), QStringLiteral("metin"));

    // Fills the registry to its limit of 50 with other notes, so a sticker for this one is
    // refused.
    for (int i = 0; i < 50; ++i)
        stickers.insert(QStringLiteral("n%1").arg(i));
    editor->pinToDesktop();
    EXPECT_TRUE(openedStickers.isEmpty());
    EXPECT_EQ(*ui.toast(), QStringLiteral("En çok 50 sticker."));
    stickers.remove(QStringLiteral("n0"));
    // The registry is full again, but this note is now among the 50. Opening a sticker that
    // already exists adds none, so the limit does not stand in the way.
    stickers.insert(id);
    editor->pinToDesktop();
    EXPECT_EQ(openedStickers, QStringList { id });

    type(QStringLiteral(" son"));
    editor->exportNote();
    // The typed word is in the vault without any time passing: exporting saves first, so the
    // export request refers to the current text.
    EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("metin son"));
    EXPECT_EQ(editor->exportRequest(), ExportRequest::note(id));

    // Ending the share without an id leaves the selection as it was; the call with an id further
    // down switches to the shared scope.
    editor->shareDone(std::nullopt);
    EXPECT_EQ(ui.selectedNoteID(), id);
    editor->askToTrash();
    EXPECT_TRUE(editor->confirmDelete());
    NotesTestAccess::setEditing(editor, true);
    // Leaves an unsaved edit for the move to the trash, which has to be written into the note
    // itself and not end up in a conflict copy.
    type(QStringLiteral("."));
    editor->moveToTrash();
    settle();
    EXPECT_TRUE(vault->note(id)->deleted);
    EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("metin son."));
    EXPECT_FALSE(ui.selectedNoteID());
    EXPECT_FALSE(editor->editing()); // the trash flag turned on while open
    EXPECT_TRUE(copies().empty());
    // A trashed note refuses editing until it has been restored.
    editor->beginEditing();
    EXPECT_FALSE(editor->editing());
    editor->restoreFromTrash();
    settle();
    EXPECT_FALSE(vault->note(id)->deleted);
    editor->shareDone(QStringLiteral("share-1"));
    EXPECT_EQ(ui.scope(), NoteScope::shared());
    EXPECT_EQ(ui.selectedShareID(), QStringLiteral("share-1"));
}

TEST_F(EditorTest, AttachmentListsByType)
{
    const QString id = addNote(QStringLiteral("Ekler"), QStringLiteral("x"));
    const QStringList types = { u"audio/m4a"_s, u"AUDIO/MP4; codecs=mp4a"_s, u"image/jpeg"_s, u"image/png"_s,
        u"application/pdf"_s, u";image/jpeg"_s, u" image/jpeg "_s };
    for (qsizetype i = 0; i < types.size(); ++i) {
        AttachmentMeta meta;
        // Seven types give the indices 0 to 6, one digit each, which keeps the last group of the
        // id at twelve digits.
        meta.id = QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(i);
        meta.name = QStringLiteral("f%1").arg(i);
        meta.mime = types.at(i);
        meta.size = 10;
        vault->addAttachment(id, meta);
    }
    open(id);
    auto mimes = [](const std::vector<AttachmentMeta> &list) {
        QStringList out;
        for (const auto &m : list)
            out.append(m.mime);
        return out;
    };
    // Types are matched without regard to case, outer spaces, parameters after a semicolon or a
    // leading semicolon. Each attachment lands in exactly one list, and a PNG is listed with the
    // files, not with the images.
    EXPECT_EQ(mimes(editor->voiceAttachments()), (QStringList { u"audio/m4a"_s, u"AUDIO/MP4; codecs=mp4a"_s }));
    EXPECT_EQ(mimes(editor->imageAttachments()), (QStringList { u"image/jpeg"_s, u";image/jpeg"_s, u" image/jpeg "_s }));
    EXPECT_EQ(mimes(editor->fileAttachments()), (QStringList { u"image/png"_s, u"application/pdf"_s }));

    player.note = id;
    player.current = editor->voiceAttachments().front().id;
    // The list passed in no longer contains the recording the player is on, so playback has to
    // stop.
    editor->voiceAttachmentsChanged({ editor->voiceAttachments().back().id });
    EXPECT_EQ(player.stops, 1);
}

} // namespace
} // namespace pellum
