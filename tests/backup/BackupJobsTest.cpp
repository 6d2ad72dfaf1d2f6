/*
 * Runs whole backup and restore jobs between two vault rigs, a and b, and checks the counts, the
 * stored files and the vault content afterwards. A test fills a, writes one backup file with
 * backUp, then reads it into b, or back into a to exercise merging. Both helpers wait for the job
 * to end, so the checks after them see its final state. Progress reports double as hooks: a test
 * can request a stop or wipe the store at a known stage. Failed restores are expected to leave the
 * target without new notes or attachment files.
 */
#include "BackupVaultFixture.h"

#include "attachments/AttachmentsTestAccess.h"
#include "backup/BackupJobs.h"
#include "support/AsyncTest.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>

using namespace pellum;
using namespace pellum::test;

namespace {

const QString kPassword = QStringLiteral("yedek-parolası-1");
// Attachment sizes in these tests sit around this boundary: exactly one MiB, one byte more, and
// two MiB plus three bytes.
constexpr qsizetype kMiB = 1'048'576;

// Progress reports, from any thread.
struct Reports {
    // Guards seen only. The tests read seen without it, which is fine once the awaited job has
    // ended.
    std::mutex lock;
    std::vector<BackupProgress> seen;
    // Set this before the job starts, since the reporting threads read it without the lock. It
    // runs on the thread that reports, while the job is still under way.
    std::function<void(const BackupProgress &)> also;
    // The returned callback captures this object by pointer, so a Reports must outlive the job
    // that was given its callback. The fixture helpers ensure that by waiting for the job.
    BackupProgressReport report()
    {
        return [this](const BackupProgress &p) {
            {
                // The inner scope ends before the hook is called, so a slow hook, or one that
                // leads to another report, never runs with the lock held.
                const std::lock_guard guard(lock);
                seen.push_back(p);
            }
            if (also)
                also(p);
        };
    }
};

class BackupJobsTest : public ::testing::Test {
protected:
    // Backs up to the fixture's file under kPassword with a fixed date, so the input does not
    // depend on the clock. The stop is created here and not handed out, so a test cannot interrupt
    // a backup made this way; failures reach the caller as exceptions.
    BackupSummary backUp(VaultRig &from, Reports *reports = nullptr)
    {
        BackupJobInput input;
        input.destination = file;
        input.password = kPassword;
        input.items = from.items();
        input.date = Date::fromMilliseconds(1'767'600'000'000);
        auto copy = std::make_shared<BackupKeyCopy>(from.key);
        auto stop = std::make_shared<BackupStop>();
        BackupProgressReport report = reports ? reports->report() : BackupProgressReport();
        return awaitTask(performBackup(std::move(input), copy, from.manager.get(), stop, report));
    }
    // An empty path means the fixture's own backup file. The target vault is passed as a function
    // instead of a pointer, so the job asks the rig for it while running and can notice that it
    // has been locked.
    BackupRestoreResult restore(VaultRig &into, const QString &password = kPassword, Reports *reports = nullptr,
        std::shared_ptr<BackupStop> stop = std::make_shared<BackupStop>(), const QString &path = {})
    {
        auto copy = std::make_shared<BackupKeyCopy>(into.key);
        BackupProgressReport report = reports ? reports->report() : BackupProgressReport();
        std::function<Vault *()> current = [&into] { return into.current(); };
        return awaitTask(performRestore(
            path.isEmpty() ? file : path, password, current, copy, into.manager.get(), stop, report));
    }
    // Runs the same restore but drops the result and gives back the error that ended it, for tests
    // that expect a failure.
    std::optional<BackupError> restoreError(VaultRig &into, const QString &password = kPassword,
        Reports *reports = nullptr, std::shared_ptr<BackupStop> stop = std::make_shared<BackupStop>(),
        const QString &path = {})
    {
        return backupErrorOf([&] { restore(into, password, reports, stop, path); });
    }
    // Leaves out index.json, which is the store's bookkeeping and may remain when no attachment
    // does. An empty list therefore means that no attachment file is left.
    static QStringList storedFiles(VaultRig &rig)
    {
        QStringList files = entries(rig.storeFolder());
        files.removeAll(QStringLiteral("index.json"));
        return files;
    }

    VaultRig a { QStringLiteral("a"), 1 };
    VaultRig b { QStringLiteral("b"), 50 };
    // Built from a's folder, so it has to be declared after a: members are initialised in the
    // order of declaration.
    QString file = a.dir.filePath(QStringLiteral("yedek.nuvora"));
};

} // namespace

// Titles link each restored note to its original, because both the note ids and the attachment ids
// change on the way. The three titles must stay distinct for that.
TEST_F(BackupJobsTest, RoundTripKeepsContentUnderNewIDs)
{
    const QByteArray empty;
    const QByteArray full(kMiB, 'f');
    QByteArray over(kMiB + 1, 'o');
    // The one byte past the boundary differs from the rest, so content cut at one MiB or padded
    // with the wrong byte fails the comparison.
    over[kMiB] = 'z';
    a.noteWithAttachment(QStringLiteral("Boş ek"), testID(20), empty);
    a.noteWithAttachment(QStringLiteral("Tam bir MiB"), testID(21), full);
    a.noteWithAttachment(QStringLiteral("Bir bayt fazla"), testID(22), over);
    a.addPassword(QStringLiteral("Banka"));

    Reports reports;
    const BackupSummary summary = backUp(a, &reports);
    // Three notes, one password and three attachments were written, and the fourth count,
    // attachments that could not be included, is zero.
    EXPECT_EQ(summary, (BackupSummary { 3, 1, 3, 0, 0 }));
    // Qt keeps permissions as hex digits, so 0x0077 covers the group and other bits. None may be
    // set: only the owner gets access to the backup.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0);
    std::vector<BackupProgress> checks;
    // Only the checking stage is compared exactly. It reports the number already done before each
    // attachment, so three attachments give 0, 1 and 2 of 3, with no closing 3 of 3.
    for (const BackupProgress &p : reports.seen) {
        if (p.stage == BackupProgress::Stage::checkingAttachments)
            checks.push_back(p);
    }
    EXPECT_EQ(checks, (std::vector<BackupProgress> { BackupProgress::checking(0, 3), BackupProgress::checking(1, 3),
                          BackupProgress::checking(2, 3) }));

    const BackupRestoreResult result = restore(b);
    EXPECT_EQ(result, (BackupRestoreResult { 3, 1, 3, 0, 0 }));
    EXPECT_EQ(restoreResultText(result), QStringLiteral("3 not, 1 parola ve 3 ek eklendi. 0 öğe zaten vardı."));

    std::map<QString, QByteArray> byTitle { { QStringLiteral("Boş ek"), empty },
        { QStringLiteral("Tam bir MiB"), full }, { QStringLiteral("Bir bayt fazla"), over } };
    ASSERT_EQ(b.vault->activeNotes().size(), 3u);
    // Restored attachments are new to this vault, so each one has to be listed as pending in b's
    // index as well as stored.
    std::set<QString> pending;
    for (const QString &id : awaitTask(AttachmentsTestAccess::index(b.manager)).pending)
        pending.insert(id);
    for (const Note &note : b.vault->activeNotes()) {
        SCOPED_TRACE(note.payload.title.toStdString());
        const std::optional<Note> original = [&]() -> std::optional<Note> {
            for (const Note &n : a.vault->activeNotes())
                if (n.payload.title == note.payload.title)
                    return n;
            return std::nullopt;
        }();
        ASSERT_TRUE(original);
        EXPECT_NE(note.id, original->id);
        // The payloads themselves cannot be equal, since the attachment ids inside them were
        // replaced. The identity ignores those ids.
        EXPECT_EQ(BackupIdentity::note(note.payload), BackupIdentity::note(original->payload));
        ASSERT_EQ(note.payload.attachments.size(), 1u);
        const AttachmentMeta &meta = note.payload.attachments[0];
        EXPECT_NE(meta.id, original->payload.attachments[0].id);
        EXPECT_TRUE(pending.contains(meta.id));
        // Reading the file with b's key, under the new id, shows that the content was stored
        // afresh for this vault.
        EXPECT_EQ(decryptAttachment(b.key, meta.id, meta.size, b.storeFolder() + u'/' + meta.id),
            byTitle[note.payload.title]);
    }
    ASSERT_EQ(b.vault->activePasswords().size(), 1u);
    EXPECT_EQ(b.vault->activePasswords()[0].payload.password, QStringLiteral("gizli-parola-1"));
}

// The fourth count is for items the vault already holds: one note and one password give 2, and the
// note's attachment is not counted separately. Comparing the raw vault file also catches a save
// that changes nothing visible.
TEST_F(BackupJobsTest, RestoreIntoTheUnchangedVaultAddsAndWritesNothing)
{
    a.noteWithAttachment(QStringLiteral("Belge"), testID(23), QByteArray(5000, 'd'));
    a.addPassword(QStringLiteral("Banka"));
    backUp(a);
    const QByteArray vaultBefore = readAll(a.folder() + QStringLiteral("/vault.json"));
    const QStringList filesBefore = storedFiles(a);
    const BackupRestoreResult result = restore(a);
    EXPECT_EQ(result, (BackupRestoreResult { 0, 0, 0, 2, 0 }));
    EXPECT_EQ(readAll(a.folder() + QStringLiteral("/vault.json")), vaultBefore);
    EXPECT_EQ(storedFiles(a), filesBefore);
}

TEST_F(BackupJobsTest, MergeMarksWhatTheVaultHoldsInAnotherVersion)
{
    const QString note = a.vault->createNote(QStringLiteral("Plan"), QStringLiteral("ilk")).id;
    const QString entry = a.addPassword(QStringLiteral("Banka"));
    const QString trashed = a.vault->createNote(QStringLiteral("Sonra silinecek"), QStringLiteral("x")).id;
    backUp(a);

    // Three ways to differ from the backup: a new title, a new password and a move to the trash.
    // None of the backed up items then has an active match, so two notes and one password are
    // added.
    a.vault->updateNote(note, [](NotePayload &p) { p.title = QStringLiteral("Plan değişti"); });
    a.vault->updatePassword(entry, [](PasswordPayload &p) { p.password = QStringLiteral("yeni-parola"); });
    a.vault->setDeleted(trashed, true);

    EXPECT_EQ(restore(a), (BackupRestoreResult { 2, 1, 0, 0, 0 }));
    std::vector<QString> titles;
    for (const Note &n : a.vault->activeNotes())
        titles.push_back(n.payload.title);
    // The backed up note still shares its id with the edited one, so the copy is marked: "Plan"
    // comes back as "Plan (yedekten)" beside "Plan değişti".
    EXPECT_NE(std::find(titles.begin(), titles.end(), QStringLiteral("Plan (yedekten)")), titles.end());
    // The trashed note's id is no clash: its copy keeps its title.
    EXPECT_NE(std::find(titles.begin(), titles.end(), QStringLiteral("Sonra silinecek")), titles.end());
    // Passwords are marked differently from notes: the copy keeps its title and is flagged for
    // review, without a reason. The variable makes the test fail if no second entry turns up at
    // all.
    bool reviewed = false;
    for (const PasswordEntry &p : a.vault->activePasswords()) {
        if (p.id != entry) {
            EXPECT_EQ(p.payload.title, QStringLiteral("Banka"));
            EXPECT_TRUE(p.payload.needsReview);
            EXPECT_EQ(p.payload.reviewReason, std::nullopt);
            reviewed = true;
        }
    }
    EXPECT_TRUE(reviewed);

    // Once more: the suffix is stripped for the comparison.
    EXPECT_EQ(restore(a), (BackupRestoreResult { 0, 0, 0, 3, 0 }));
}

// The identity decides whether a restored item is already in the vault. What it ignores would
// otherwise produce duplicates, and what it includes makes two versions distinct.
TEST(BackupIdentityRules, SuffixesAndCanonicalEquivalence)
{
    EXPECT_EQ(strippedBackupSuffix(QStringLiteral("Plan (yedekten) (yedekten)")), QStringLiteral("Plan"));
    // The same word in two Unicode forms, "e" with a combining accent and the single precomposed
    // letter. They look alike but differ in code points, so the identity must normalise the text.
    NotePayload decomposed = testNote(QString::fromUtf8("Cafe\u0301"));
    NotePayload composed = testNote(QString::fromUtf8("Caf\u00e9 (yedekten)"));
    EXPECT_EQ(BackupIdentity::note(decomposed), BackupIdentity::note(composed));
    composed.pinned = true;
    composed.attachments = {};
    EXPECT_EQ(BackupIdentity::note(decomposed), BackupIdentity::note(composed));
    // One millisecond is enough to tell two versions apart, so the modification time must survive
    // a backup at that precision.
    composed.modifiedAt = composed.modifiedAt.addingSeconds(0.001);
    EXPECT_NE(BackupIdentity::note(decomposed), BackupIdentity::note(composed));
    // The fields are notes, passwords, attachments, items already held and attachments missing
    // from the backup. The last adds its sentence only when it is not zero.
    EXPECT_EQ(restoreResultText({ 3, 2, 9, 4, 0 }), QStringLiteral("3 not, 2 parola ve 9 ek eklendi. 4 öğe zaten vardı."));
    EXPECT_EQ(restoreResultText({ 1, 0, 0, 0, 2 }),
        QStringLiteral("1 not, 0 parola ve 0 ek eklendi. 0 öğe zaten vardı. 2 ek yedekte yoktu."));
}

TEST_F(BackupJobsTest, IdenticalNotesAndMissingAttachments)
{
    // Equal notes inside one backup are not merged with each other: both twins are written and
    // both are added to the empty vault, giving three notes with the third one.
    a.vault->createNote(QStringLiteral("İkiz"), QStringLiteral("aynı"));
    a.vault->createNote(QStringLiteral("İkiz"), QStringLiteral("aynı"));
    // Referred to, but never stored and no server to fetch it from.
    const QString lost = a.vault->createNote(QStringLiteral("Eksik ekli"), QStringLiteral("x")).id;
    a.vault->addAttachment(lost, testMeta(testID(24), 100));
    const BackupSummary summary = backUp(a);
    // A missing attachment does not fail the backup. It is counted, leads to one notice, and its
    // note is still saved.
    EXPECT_EQ(summary, (BackupSummary { 3, 0, 0, 1, 0 }));
    EXPECT_EQ(summary.notices().size(), 1u);

    const BackupRestoreResult result = restore(b);
    EXPECT_EQ(result, (BackupRestoreResult { 3, 0, 0, 0, 1 }));
    EXPECT_TRUE(restoreResultText(result).endsWith(QStringLiteral(" 1 ek yedekte yoktu.")));
    // New ids are given to attachments whose content was restored. This one had none, so the note
    // keeps its old reference.
    for (const Note &n : b.vault->activeNotes()) {
        if (n.payload.title == QStringLiteral("Eksik ekli")) {
            EXPECT_EQ(n.payload.attachments.at(0).id, testID(24)) << "kept unchanged";
        }
    }
}

TEST_F(BackupJobsTest, NothingToBackUp)
{
    // Trashed items are not backed up, so a vault holding only those counts as empty.
    const QString trashed = a.vault->createNote(QStringLiteral("Çöpte"), QStringLiteral("x")).id;
    a.vault->setDeleted(trashed, true);
    Reports reports;
    EXPECT_EQ(backupErrorOf([&] { backUp(a, &reports); }), BackupError::nothingToBackUp);
    EXPECT_TRUE(reports.seen.empty()) << "before any key is derived";
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(BackupJobsTest, BadFilesLoseNothing)
{
    a.noteWithAttachment(QStringLiteral("Belge"), testID(25), QByteArray(100, 'e'));
    backUp(a);
    const QByteArray vaultBefore = readAll(b.folder() + QStringLiteral("/vault.json"));
    EXPECT_EQ(restoreError(b, QStringLiteral("yanlış-parola-9")), BackupError::wrongPasswordOrCorrupt);

    const QString folder = a.dir.filePath(QStringLiteral("klasör.nuvora"));
    QDir().mkpath(folder);
    EXPECT_EQ(restoreError(b, kPassword, nullptr, std::make_shared<BackupStop>(), folder), BackupError::openFailed);
    // A plain blocking open of a FIFO waits for a writer, so a restore that did not guard against
    // it would hang here instead of failing.
    const QString fifo = a.dir.filePath(QStringLiteral("boru.nuvora"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(restoreError(b, kPassword, nullptr, std::make_shared<BackupStop>(), fifo), BackupError::openFailed);
    EXPECT_EQ(restoreError(b, kPassword, nullptr, std::make_shared<BackupStop>(), a.dir.filePath(QStringLiteral("yok.nuvora"))),
        BackupError::openFailed);

    // Byte 8 holds the format version. The password is right and the rest untouched, yet the error
    // has to name the newer version, not a corrupt file.
    QByteArray newer = readAll(file);
    newer[8] = 2;
    writeAll(a.dir.filePath(QStringLiteral("yeni.nuvora")), newer);
    EXPECT_EQ(restoreError(b, kPassword, nullptr, std::make_shared<BackupStop>(), a.dir.filePath(QStringLiteral("yeni.nuvora"))),
        BackupError::newerVersion);

    EXPECT_TRUE(b.vault->notes().empty());
    EXPECT_TRUE(storedFiles(b).isEmpty());
    EXPECT_EQ(readAll(b.folder() + QStringLiteral("/vault.json")), vaultBefore);
}

// A stop seen after the last record still removes every attachment file
// the reading half stored.
TEST_F(BackupJobsTest, StopAfterTheLastRecordLeavesNoAttachment)
{
    a.noteWithAttachment(QStringLiteral("Belge"), testID(26), QByteArray(100, 'g'));
    backUp(a);
    auto stop = std::make_shared<BackupStop>();
    Reports reports;
    // The stop is requested from inside the job's own report. Later reports may repeat the
    // request, which is harmless because the first reason is kept.
    reports.also = [&](const BackupProgress &p) {
        if (p.stage == BackupProgress::Stage::reading)
            stop->request(BackupStop::Reason::locked);
    };
    EXPECT_EQ(restoreError(b, kPassword, &reports, stop), BackupError::locked);
    EXPECT_TRUE(storedFiles(b).isEmpty());
    EXPECT_TRUE(b.vault->notes().empty());
}

TEST_F(BackupJobsTest, StopAfterThePreparationAddsNothing)
{
    a.noteWithAttachment(QStringLiteral("Belge"), testID(27), QByteArray(2 * kMiB + 3, 'h'));
    backUp(a);
    auto stop = std::make_shared<BackupStop>();
    Reports reports;
    // By this stage the attachment has been prepared in b's store, so the job must take back both
    // the files and their pending entries in the index.
    reports.also = [&](const BackupProgress &p) {
        if (p.stage == BackupProgress::Stage::saving)
            stop->request(BackupStop::Reason::cancelled);
    };
    EXPECT_EQ(restoreError(b, kPassword, &reports, stop), BackupError::cancelled);
    EXPECT_TRUE(storedFiles(b).isEmpty());
    EXPECT_TRUE(b.vault->notes().empty());
    EXPECT_TRUE(awaitTask(AttachmentsTestAccess::index(b.manager)).pending.empty());
}

TEST_F(BackupJobsTest, StoreWipedDuringTheRestoreIsALock)
{
    a.noteWithAttachment(QStringLiteral("Belge"), testID(28), QByteArray(300, 'i'));
    backUp(a);
    Reports reports;
    // The stop passed to this job is never requested, so the locked error has to come from the job
    // noticing that the store was emptied under it.
    reports.also = [&](const BackupProgress &p) {
        if (p.stage == BackupProgress::Stage::saving)
            b.manager->removeAll(); // runs on while the restore goes on
    };
    EXPECT_EQ(restoreError(b, kPassword, &reports), BackupError::locked);
    EXPECT_TRUE(b.vault->notes().empty());
    EXPECT_TRUE(storedFiles(b).isEmpty());
}

TEST_F(BackupJobsTest, LockedVaultRestoresNothing)
{
    a.addPassword(QStringLiteral("Banka"));
    backUp(a);
    // No stop is requested here either: the job finds the rig locked and fails with the same error
    // as a job stopped by a lock.
    b.locked = true;
    EXPECT_EQ(restoreError(b), BackupError::locked);
}
