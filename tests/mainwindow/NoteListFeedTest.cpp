#include "mainwindow/MainWindowTestSupport.h"
#include "mainwindow/NoteListFeed.h"
#include "mainwindow/NoteListLogic.h"

#include "mainwindow/MainWindowTestAccess.h"
#include "notes/NoteListCard.h"
#include "platform/ThreadPools.h"
#include "support/AsyncTest.h"
#include "support/PoolThreads.h"
#include "vault/OpenedItems.h"

#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace pellum;
using namespace pellum::test;

namespace {

class NoteListFeedTest : public MainWindowTest {
protected:
    NoteCardModel model;
    std::unique_ptr<NoteListFeed> feed;

    void SetUp() override
    {
        MainWindowTest::SetUp();
        std::vector<StoredItem> items;
        const char *days[] = { "2024-05-01T10:00:00Z", "2024-05-02T10:00:00Z", "2024-05-03T10:00:00Z",
            "2024-05-04T10:00:00Z", "2024-05-05T10:00:00Z", "2024-05-06T10:00:00Z" };
        const QString titles[] = { QStringLiteral("Çay listesi"), QStringLiteral("kahve"), QStringLiteral("Su"),
            QStringLiteral("çaydanlık"), QStringLiteral("Toplantı"), QStringLiteral("Ayran") };
        for (int i = 0; i < 6; ++i)
            items.push_back(noteItem(noteID(i + 1),
                notePayloadIn(titles[i], days[i], i % 3 == 2 ? QStringLiteral("Ev") : QStringLiteral("İş"),
                    { i % 2 ? QStringLiteral("b") : QStringLiteral("a") })));
        seed(std::move(items));
        open();
        feed = std::make_unique<NoteListFeed>(model);
    }

    std::vector<QString> rows() const
    {
        std::vector<QString> ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids.push_back(model.noteAt(row)->id);
        return ids;
    }

    // What a walk over every note lists.
    std::vector<QString> walked(const NoteScope &scope, const QString &search, bool byTitle)
    {
        std::vector<QString> ids;
        for (const Note &n : listedNotes(vault.get(), scope, search, byTitle, utc()))
            ids.push_back(n.id);
        return ids;
    }

    void settle() { ASSERT_TRUE(waitUntil([this] { return !feed->searching(); })); }
};

// Every change a row can see, in date and in title order, with and
// without a search: the rows are those a walk over the notes lists, and
// only the rows touched change (no reset of the model).
TEST_F(NoteListFeedTest, AChangeTouchesOnlyItsRows)
{
    struct Change {
        const char *name;
        std::function<void(Vault &)> run;
    };
    const auto edit = [](int n, std::function<void(NotePayload &)> change) {
        return [n, change](Vault &v) { v.updateNote(noteID(n), change); };
    };
    const std::vector<Change> steps {
        { "the newest note edited", edit(6, [](NotePayload &p) { p.body = QStringLiteral("yeni"); }) },
        { "an older note edited", edit(2, [](NotePayload &p) { p.title = QStringLiteral("Çay ve kahve"); }) },
        { "a note pinned", [](Vault &v) { v.togglePinned(noteID(1)); } },
        { "a note moved out", [](Vault &v) { v.setNotebook(noteID(4), QStringLiteral("Ev")); } },
        { "a note moved in", [](Vault &v) { v.setNotebook(noteID(3), QStringLiteral("İş")); } },
        { "a note trashed", [](Vault &v) { v.setDeleted(noteID(5), true); } },
        { "a note restored", [](Vault &v) { v.setDeleted(noteID(5), false); } },
        { "a note added", [](Vault &v) { v.createNote(QStringLiteral("Çay saati"), {}, QStringLiteral("İş")); } },
        { "a note added elsewhere", [](Vault &v) { v.createNote(QStringLiteral("Çay"), {}, QStringLiteral("Ev")); } },
    };
    for (const bool byTitle : { false, true }) {
        for (const char *search : { "", "çay" }) {
            SCOPED_TRACE(std::string(byTitle ? "by title, " : "by date, ") + "search: " + search);
            feed.reset();
            vault.reset();
            store.reset();
            SetUp();
            const NoteScope scope = NoteScope::notebook(QStringLiteral("İş"));
            feed->show(vault.get(), scope, byTitle, utc());
            feed->setSearch(QString::fromUtf8(search));
            settle();
            ASSERT_EQ(rows(), walked(scope, QString::fromUtf8(search), byTitle));
            QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
            for (const Change &change : steps) {
                change.run(*vault);
                EXPECT_EQ(rows(), walked(scope, QString::fromUtf8(search), byTitle)) << change.name;
            }
            EXPECT_EQ(resets.count(), 0);
            feed.reset();
        }
    }
}

TEST_F(NoteListFeedTest, AnEditMovesItsRowAndRedrawsItWithoutInsertingOrRemoving)
{
    feed->show(vault.get(), NoteScope::all(), false, utc());
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    vault->updateNote(noteID(2), [](NotePayload &p) { p.body = QStringLiteral("yeni"); });
    EXPECT_EQ(rows().front(), noteID(2));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
}

// Typing on: the last text's search is the one shown; an earlier one never
// shows, and a narrower search takes rows out rather than listing anew.
TEST_F(NoteListFeedTest, TheNewestSearchWinsAndNarrowsTheRows)
{
    feed->show(vault.get(), NoteScope::all(), false, utc());
    feed->setSearch(QStringLiteral("ça"));
    settle();
    ASSERT_EQ(rows(), walked(NoteScope::all(), QStringLiteral("ça"), false));
    QStringList shown;
    QObject::connect(feed.get(), &NoteListFeed::rowsChanged, [&] { shown << feed->shownSearch(); });
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    feed->setSearch(QStringLiteral("su"));
    feed->setSearch(QStringLiteral("çay"));
    feed->setSearch(QStringLiteral("çayd"));
    EXPECT_TRUE(feed->searching());
    settle();
    EXPECT_EQ(shown, QStringList { QStringLiteral("çayd") });
    EXPECT_EQ(rows(), walked(NoteScope::all(), QStringLiteral("çayd"), false));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(removed.count(), 1);

    // A note edited while a search runs is searched as it now is.
    feed->setSearch(QStringLiteral("kahve"));
    vault->updateNote(noteID(5), [](NotePayload &p) { p.body = QStringLiteral("kahve molası"); });
    settle();
    EXPECT_EQ(rows(), walked(NoteScope::all(), QStringLiteral("kahve"), false));
    EXPECT_EQ(rows().size(), 2u);

    // Back to no search: every note of the scope.
    feed->setSearch(QStringLiteral(" "));
    EXPECT_FALSE(feed->searching());
    EXPECT_EQ(rows(), walked(NoteScope::all(), QString(), false));
}

// Right after an unlock the texts are still being folded on the pool: a
// search waits for them without holding the GUI thread, then shows.
TEST_F(NoteListFeedTest, ASearchWaitsForTheTextsFoldedInAdvanceOffTheGUIThread)
{
    feed->show(vault.get(), NoteScope::all(), false, utc());
    PoolThreads one({ { platform::jobPool(), 1 } });
    std::atomic<bool> release { false };
    QFuture<void> blocker = QtConcurrent::run(platform::jobPool(), [&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    vault->prepareSearch();
    ASSERT_FALSE(vault->foldedNotesReady());
    feed->setSearch(QStringLiteral("çay"));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(feed->searching());
    EXPECT_EQ(model.rowCount(), 6) << "the rows stay until the search is over";
    release = true;
    settle();
    blocker.waitForFinished();
    EXPECT_EQ(rows(), walked(NoteScope::all(), QStringLiteral("çay"), false));
}

TEST_F(NoteListFeedTest, DropLetsGoOfEveryRowAndTheVaultGoingDropsThemToo)
{
    feed->show(vault.get(), NoteScope::all(), false, utc());
    feed->setSearch(QStringLiteral("a"));
    feed->drop();
    EXPECT_FALSE(feed->searching());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(MainWindowTestAccess::scoped(*feed).empty());
    // Changes of the vault no longer reach the rows.
    vault->createNote(QStringLiteral("yeni"));
    EXPECT_EQ(model.rowCount(), 0);

    feed->setSearch(QString());
    feed->show(vault.get(), NoteScope::all(), false, utc());
    EXPECT_EQ(model.rowCount(), 7);
    vault.reset();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.noteAt(0), nullptr);
}

// A vault opened off the GUI thread comes with its notes already in the
// lists' order: each scope picks its rows from it instead of sorting them,
// and lists what a walk lists; the first change of the notes lets go of
// that order (it no longer holds), and the rows still follow.
TEST_F(NoteListFeedTest, TheOrderMadeWithTheOpeningListsEveryScopeAsAWalkDoes)
{
    vault->togglePinned(noteID(2));
    vault->setDeleted(noteID(4), true);
    OpenedItems opened;
    std::thread opening([&] {
        opened = OpenedItems::open(store->file.items, 0, store->file.items.size(), testKey());
        opened.prepareForVault();
    });
    opening.join();
    vault.reset();
    vault = std::make_unique<Vault>(*store, testKey(), std::move(opened), [this] { return clock; });
    ASSERT_NE(vault->listOrder(), nullptr);
    const std::vector<NoteScope> scopes { NoteScope::all(), NoteScope::pinned(),
        NoteScope::notebook(QStringLiteral("İş")), NoteScope::tag(QStringLiteral("b")), NoteScope::trash() };
    for (const bool byTitle : { false, true })
        for (const NoteScope &scope : scopes) {
            SCOPED_TRACE(scope.name().toStdString() + (byTitle ? " by title" : " by date"));
            feed->show(vault.get(), scope, byTitle, utc());
            EXPECT_EQ(rows(), walked(scope, QString(), byTitle));
        }
    feed->show(vault.get(), NoteScope::all(), false, utc());
    // The oldest note becomes the newest: its row moves to the top.
    clock = at("2024-07-01T10:00:00Z");
    vault->updateNote(noteID(1), [](NotePayload &p) { p.body = QStringLiteral("yeni"); });
    EXPECT_EQ(vault->listOrder(), nullptr);
    EXPECT_EQ(rows(), walked(NoteScope::all(), QString(), false));
    feed->show(vault.get(), NoteScope::notebook(QStringLiteral("İş")), false, utc());
    EXPECT_EQ(rows(), walked(NoteScope::notebook(QStringLiteral("İş")), QString(), false));
}

} // namespace
