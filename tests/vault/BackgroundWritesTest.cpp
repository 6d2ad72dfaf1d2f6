// Writes of the vault file on the store's writer thread: in order, a waiting
// write joined by the next one, failures handed to every caller, nothing
// landing after a reset, and the vault's background saves of note edits.

#include "VaultTestSupport.h"

#include "vault/VaultFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pellum {
namespace {

using test::testKey;

// Every write waits at a gate until the test opens it; a write may be made
// to fail after the gate.
class GatedFileSystem : public VaultFileSystem {
public:
    using VaultFileSystem::writeAtomically;
    FileIdentity writeAtomically(const QString &path, const Producer &produce, const ReplaceGuard &guard) override
    {
        {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        }
        if (fail_)
            throw FileSystemError("rename", EIO);
        return VaultFileSystem::writeAtomically(path, produce, guard);
    }

    void waitForStarted(int n)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= n; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int started()
    {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // Only while no write runs.
    void setFailing(bool failing) { fail_ = failing; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool open_ = false;
    bool fail_ = false;
};

struct Answers {
    std::mutex mutex;
    std::vector<bool> failed;

    std::function<void(std::exception_ptr)> record()
    {
        return [this](std::exception_ptr error) {
            std::lock_guard lock(mutex);
            failed.push_back(static_cast<bool>(error));
        };
    }
};

class BackgroundStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    GatedFileSystem fs;
    QString path() const { return dir.path() + QStringLiteral("/Pellum/vault.json"); }
    std::optional<VaultFile> onDisk() const { return VaultFile::decode(test::readBytes(path())); }
};

TEST_F(BackgroundStoreTest, AWaitingWriteIsJoinedByTheNextAndTheFileEndsNewest)
{
    LocalStore store(path(), fs);
    Answers answers;
    store.file.cursor = 1;
    store.saveInBackground(answers.record());
    fs.waitForStarted(1); // the first write runs and holds the gate
    store.file.cursor = 2;
    store.saveInBackground(answers.record());
    store.file.cursor = 3;
    store.saveInBackground(answers.record());
    fs.open();
    store.waitForWrites();
    EXPECT_EQ(fs.started(), 2); // the second write took the third's place
    ASSERT_TRUE(onDisk());
    EXPECT_EQ(onDisk()->cursor, 3);
    EXPECT_EQ(answers.failed, (std::vector<bool> { false, false, false }));
    // A save that waits goes after them and returns with the file written.
    store.file.cursor = 4;
    store.save();
    EXPECT_EQ(onDisk()->cursor, 4);
}

// The write takes the document as it was asked for without copying its
// items: changes made while it waits (an item replaced, one added, one
// removed, all dirty again) reach neither its bytes nor the items it shares,
// and the next save writes them.
TEST_F(BackgroundStoreTest, AWriteHoldsTheDocumentAsAskedWhileTheItemsChangeAndTheNextSaveHasTheChanges)
{
    LocalStore store(path(), fs);
    const auto sealed = [](int n, const char *text) {
        return StoredItem(QStringLiteral("item-%1").arg(n), kinds::note, QByteArray(text) + QByteArray::number(n), false,
            n, false);
    };
    const int count = static_cast<int>(3 * StoredItems::kChunk + 5);
    for (int n = 0; n < count; ++n)
        store.upsert(sealed(n, "v1-"));
    const QByteArray asked = store.file.encode();
    store.saveInBackground(nullptr);
    fs.waitForStarted(1); // holds the gate: nothing is encoded yet
    store.upsert(sealed(3, "v2-"));
    store.upsert(sealed(count - 1, "v2-"));
    store.upsert(sealed(count, "new-"));
    store.file.items.erase(store.file.items.begin() + static_cast<std::ptrdiff_t>(StoredItems::kChunk));
    store.rebuildIndex();
    store.markAllForUpload();
    const QByteArray changed = store.file.encode();
    ASSERT_NE(changed, asked);
    fs.open();
    store.waitForWrites();
    EXPECT_EQ(test::readBytes(path()), asked);
    store.save();
    EXPECT_EQ(test::readBytes(path()), changed);
    ASSERT_TRUE(onDisk());
    EXPECT_EQ(onDisk()->items.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(store.item(QStringLiteral("item-3"))->payload, QByteArray("v2-3"));
    EXPECT_TRUE(store.item(QStringLiteral("item-%1").arg(count)));
}

TEST_F(BackgroundStoreTest, AFailedWriteReachesEveryCallerAndKeepsTheDocument)
{
    LocalStore store(path(), fs);
    fs.open();
    store.file.cursor = 1;
    store.save();
    fs.setFailing(true);
    Answers answers;
    store.file.cursor = 2;
    store.saveInBackground(answers.record());
    store.saveInBackground(answers.record());
    store.waitForWrites();
    ASSERT_EQ(answers.failed.size(), 2u);
    EXPECT_TRUE(answers.failed[0]);
    EXPECT_TRUE(answers.failed[1]);
    EXPECT_THROW(store.save(), FileSystemError);
    EXPECT_EQ(store.file.cursor, 2);
    EXPECT_EQ(onDisk()->cursor, 1);
    fs.setFailing(false);
    store.save();
    EXPECT_EQ(onDisk()->cursor, 2);
}

TEST_F(BackgroundStoreTest, NoWriteAskedForBeforeAResetLandsAfterIt)
{
    LocalStore store(path(), fs);
    store.file.account = AccountInfo::localVault();
    store.file.wrappedDek = QStringLiteral("x");
    store.saveInBackground(nullptr);
    fs.waitForStarted(1);
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fs.open();
    });
    store.reset();
    opener.join();
    store.waitForWrites();
    EXPECT_FALSE(QFileInfo::exists(path()));
}

// ---- The vault's background saves -----------------------------------------------

class BackgroundVaultTest : public test::VaultTest {
protected:
    // Runs the event loop until the answer came.
    template <typename Done> static bool waitFor(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
};

TEST_F(BackgroundVaultTest, AnEditIsAnsweredOnceTheFileHoldsItAndAFailedWriteIsMadeAgain)
{
    seed({ test::noteItem(QStringLiteral("n1"), test::notePayload(QStringLiteral("Başlık"), QStringLiteral("a"))) });
    open();
    const NotePayload base = vault->note(QStringLiteral("n1"))->payload;
    NotePayload edited = base;
    edited.body = QStringLiteral("ab");

    failSaves();
    std::optional<bool> first;
    EXPECT_FALSE(vault->saveNoteEdit(QStringLiteral("n1"), base, edited, [&](bool ok) { first = ok; }));
    // The store and the list hold the edit at once.
    EXPECT_EQ(storedNote(QStringLiteral("n1"))->body, QStringLiteral("ab"));
    EXPECT_EQ(vault->note(QStringLiteral("n1"))->payload.body, QStringLiteral("ab"));
    ASSERT_TRUE(waitFor([&] { return first.has_value(); }));
    EXPECT_FALSE(*first);
    EXPECT_FALSE(vault->finishWrites());
    EXPECT_EQ(NotePayload::decode(unseal(onDisk().items.at(0).payload, testKey(),
                  itemAssociatedData(QStringLiteral("n1"), kinds::note)))
                  ->body,
        QStringLiteral("a"));

    // The same edit again, now equal to its base, is written again.
    healSaves();
    std::optional<bool> second;
    vault->saveNoteEdit(QStringLiteral("n1"), edited, edited, [&](bool ok) { second = ok; });
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }));
    EXPECT_TRUE(*second);
    EXPECT_TRUE(vault->finishWrites());
    EXPECT_EQ(NotePayload::decode(unseal(onDisk().items.at(0).payload, testKey(),
                  itemAssociatedData(QStringLiteral("n1"), kinds::note)))
                  ->body,
        QStringLiteral("ab"));
}

TEST_F(BackgroundVaultTest, AStoredVersionChangedSinceTheLastSaveStillMakesAConflictCopy)
{
    open();
    const Note note = vault->createNote(QStringLiteral("Plan"), QStringLiteral("bir"));
    NotePayload first = note.payload;
    first.body = QStringLiteral("bir iki");
    EXPECT_FALSE(vault->saveNoteEdit(note.id, note.payload, first));
    // A pull puts another device's version into the store, before the
    // lists are rebuilt.
    NotePayload remote = first;
    remote.body = QStringLiteral("uzaktan");
    store->upsert(test::noteItem(note.id, remote, false, 5, false));
    NotePayload second = first;
    second.body = QStringLiteral("bir iki üç");
    const std::optional<QString> copy = vault->saveNoteEdit(note.id, first, second);
    ASSERT_TRUE(copy);
    EXPECT_EQ(storedNote(note.id)->body, QStringLiteral("uzaktan"));
    EXPECT_EQ(storedNote(*copy)->body, QStringLiteral("bir iki üç"));
}

TEST_F(BackgroundVaultTest, ChangesInBackgroundAreWrittenOnceAndAnsweredOnTheWriterThread)
{
    open();
    std::atomic<int> answers = 0;
    const int before = fs.saves;
    vault->changeInBackground(
        [&] {
            vault->createNote(QStringLiteral("Bir"), QStringLiteral("1"));
            vault->createNote(QStringLiteral("İki"), QStringLiteral("2"));
        },
        [&](std::exception_ptr error) {
            if (!error)
                ++answers;
        });
    EXPECT_TRUE(vault->finishWrites());
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(fs.saves - before, 1);
    EXPECT_EQ(onDisk().items.size(), 2u);
}

// A note deleted for good and a custom notebook added go to the writer
// thread like every other change: the vault holds them at once, a failed
// write answers with its error and leaves them for the next write.
TEST_F(BackgroundVaultTest, APurgeAndANotebookAreWrittenOnTheWriterThread)
{
    struct Case {
        const char *name;
        std::function<void(Vault &)> change;
        std::function<bool(Vault &)> held; // in the vault at once
        std::function<bool(const VaultFile &)> written;
    };
    const QString id = QStringLiteral("n1");
    const std::vector<Case> cases = {
        { "a note deleted for good", [&](Vault &v) { v.deleteForever(id); },
            [&](Vault &v) { return !v.note(id); },
            [&](const VaultFile &f) {
                return std::none_of(f.items.begin(), f.items.end(), [&](const StoredItem &i) { return i.id == id; });
            } },
        { "a custom notebook", [](Vault &v) { v.saveCustomNotebooks({ QStringLiteral("Gezi") }); },
            [](Vault &v) { return v.customNotebooks() == QStringList { QStringLiteral("Gezi") }; },
            [](const VaultFile &f) { return f.sealedNotebooks.has_value(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vault.reset();
        QFile::remove(path());
        store = std::make_unique<LocalStore>(path(), fs);
        seed({ test::noteItem(id, test::notePayload(QStringLiteral("Taslak"), QStringLiteral("a")), true) });
        open();

        std::thread::id writer;
        fs.whileWriting = [&] { writer = std::this_thread::get_id(); };
        failSaves();
        std::atomic<int> failures = 0;
        vault->changeInBackground([&] { c.change(*vault); },
            [&](std::exception_ptr error) {
                if (error)
                    ++failures;
            });
        EXPECT_TRUE(c.held(*vault));
        EXPECT_FALSE(vault->finishWrites());
        EXPECT_EQ(failures.load(), 1);
        EXPECT_NE(writer, std::this_thread::get_id());
        EXPECT_FALSE(c.written(onDisk()));

        healSaves();
        store->saveInBackground(nullptr);
        EXPECT_TRUE(vault->finishWrites());
        EXPECT_TRUE(c.written(onDisk()));
        fs.whileWriting = nullptr;
    }
}

} // namespace
} // namespace pellum
