/*
 * Exercises the garbage collection of attachments, which removes unreferenced items older than a
 * day from the server and from the local folder. The fixture scripts the server's list answer and
 * sets file dates, then the tests run collectGarbage with the referenced ids and a flag that says
 * whether the server takes part. A run works through the server list first, then sweeps the
 * folder, and finally stores its date in the index, which holds back further runs for a day. Time
 * comes from two separate clocks, the device's (rig.clock) and the server's (serverNow), and the
 * tests move them apart on purpose.
 */
#include "AttachmentTestSupport.h"

#include "attachments/AttachmentsTestAccess.h"
#include "sync/APIError.h"
#include "vault/ISODate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// The ids differ in their last digit, which also fixes the order in which their files are listed.
// kUpper has the same shape but is written with upper-case hex digits.
const QString kOld = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001");
const QString kYoung = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000002");
const QString kReferenced = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000003");
const QString kUpper = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000004");
const QString kBadDate = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000005");
const QString kGoneElsewhere = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000006");
const QString kOld2 = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000007");

std::string deletePath(const QString &id)
{
    return "/api/attachments/" + id.toStdString();
}

// Gives a file the age that the sweep will see. Fractions of a second are dropped. With
// AT_SYMLINK_NOFOLLOW a symbolic link gets the date itself and its target keeps its own, which the
// sweep test depends on.
void setModified(const QString &path, Date when)
{
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(when.secondsSince1970);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

class AttachmentCollectionTest : public ::testing::Test {
protected:
    StoreRig rig;
    AttachmentManager &manager() { return *rig.manager; }
    // The server's clock in the scripted lists.
    Date serverNow = parseISODate(QStringLiteral("2026-03-10T12:00:00.000Z")).value();

    struct Listed {
        QString id;
        QString createdAt;
    };
    // Scripts the next list answer (the items are also stored for real, so
    // that their deletion succeeds, unless told otherwise).
    void scriptList(const std::vector<Listed> &items, bool withServerTime = true, const std::set<QString> &notStored = {})
    {
        QJsonArray array;
        for (const Listed &item : items) {
            QJsonObject o;
            o.insert(QStringLiteral("id"), item.id);
            o.insert(QStringLiteral("size"), 40);
            o.insert(QStringLiteral("complete"), true);
            o.insert(QStringLiteral("createdAt"), item.createdAt);
            array.append(o);
            if (notStored.count(item.id) == 0)
                rig.server.seedAttachment(rig.email, item.id.toStdString(), std::string(40, 'x'));
        }
        // The totals are filler; the tests look only at the items and the server time.
        QJsonObject body;
        body.insert(QStringLiteral("attachments"), array);
        body.insert(QStringLiteral("used"), 0);
        body.insert(QStringLiteral("quota"), 1000);
        if (withServerTime)
            body.insert(QStringLiteral("serverTime"), formatISODate(serverNow));
        ScriptedReply reply;
        reply.status = 200;
        reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        reply.delay = listDelay;
        rig.server.script("GET", "/api/attachments", reply);
    }
    // Copied into the reply when scriptList runs, so it has to be set before that call.
    std::chrono::milliseconds listDelay { 0 };
    // A creation date the given number of seconds before the reference, in the text form the
    // server sends.
    QString before(Date reference, double seconds) { return formatISODate(reference.addingSeconds(-seconds)); }
    bool onServer(const QString &id) { return rig.server.hasAttachment(rig.email, id.toStdString()); }
    std::optional<Date> lastGCAt() { return awaitTask(AttachmentsTestAccess::index(manager())).lastGCAt; }
};

} // namespace

TEST_F(AttachmentCollectionTest, ServerItemsAreJudgedOnTheServerClock)
{
    // The device's clock is far off; only the server's time counts.
    rig.clock = parseISODate(QStringLiteral("2001-05-05T00:00:00.000Z")).value();
    // The limit is inclusive: an age of exactly 86,400 seconds is removed, 86,399 is kept. The
    // last three are well past a day or undatable, and stay for other reasons: a reference, an
    // upper-case id and a date that cannot be parsed.
    scriptList({
        { kOld, before(serverNow, 86'400) },
        { kYoung, before(serverNow, 86'399) },
        { kReferenced, before(serverNow, 900'000) },
        { kUpper, before(serverNow, 900'000) },
        { kBadDate, QStringLiteral("1 Mart 2026") },
    });
    const int removed = awaitTask(manager().collectGarbage({ kReferenced }, true));
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(onServer(kOld));
    EXPECT_TRUE(onServer(kYoung));
    EXPECT_TRUE(onServer(kReferenced));
    EXPECT_TRUE(onServer(kUpper));
    EXPECT_TRUE(onServer(kBadDate));
    // Ages are measured on the server's clock, yet the date of the run is stored in device time,
    // because the daily limit compares it with the device clock later.
    EXPECT_EQ(lastGCAt(), rig.clock);
}

TEST_F(AttachmentCollectionTest, WithoutServerTimeTheDeviceClockCounts)
{
    // The device runs 5000 seconds ahead of the server. kOld is therefore only 81,400 seconds old
    // by serverNow and would be kept on that clock; its removal proves that the device clock was
    // used.
    rig.clock = serverNow.addingSeconds(5000);
    scriptList({ { kOld, before(rig.clock, 86'400) }, { kYoung, before(rig.clock, 86'399) } }, false);
    EXPECT_EQ(awaitTask(manager().collectGarbage({}, true)), 1);
    EXPECT_FALSE(onServer(kOld));
    EXPECT_TRUE(onServer(kYoung));
}

TEST_F(AttachmentCollectionTest, UnparsableServerTimeKeepsEveryItem)
{
    // Built by hand, because scriptList can only send a valid server time or none.
    QJsonObject body;
    QJsonObject item;
    item.insert(QStringLiteral("id"), kOld);
    item.insert(QStringLiteral("createdAt"), QStringLiteral("2001-01-01T00:00:00.000Z"));
    item.insert(QStringLiteral("size"), 40);
    item.insert(QStringLiteral("complete"), true);
    body.insert(QStringLiteral("attachments"), QJsonArray { item });
    body.insert(QStringLiteral("used"), 40);
    body.insert(QStringLiteral("quota"), 1000);
    body.insert(QStringLiteral("serverTime"), QStringLiteral("gestern"));
    rig.server.seedAttachment(rig.email, kOld.toStdString(), std::string(40, 'x'));
    ScriptedReply reply;
    reply.status = 200;
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    rig.server.script("GET", "/api/attachments", reply);
    // An unreadable time is not treated like a missing one: the item from 2001 stays. The run
    // still counts as done, so its date is stored.
    EXPECT_EQ(awaitTask(manager().collectGarbage({}, true)), 0);
    EXPECT_TRUE(onServer(kOld));
    EXPECT_TRUE(lastGCAt().has_value());
}

TEST_F(AttachmentCollectionTest, FailingDeleteEndsTheCollectionButAnAlreadyDeletedItemDoesNot)
{
    QDir().mkpath(rig.folder);
    // A local file of more than two days that nothing refers to, for the folder sweep to find.
    const QString stray = rig.file(kOld2);
    writeAll(stray, "x");
    setModified(stray, rig.clock.addingSeconds(-200'000));

    // Deleted meanwhile by another device: 404, the collection goes on.
    scriptList({ { kGoneElsewhere, before(serverNow, 90'000) }, { kOld, before(serverNow, 90'000) } }, true,
        { kGoneElsewhere });
    EXPECT_EQ(awaitTask(manager().collectGarbage({}, true)), 2); // kOld on the server and the stray file
    EXPECT_FALSE(onServer(kOld));
    EXPECT_FALSE(QFile::exists(stray));
    ASSERT_TRUE(lastGCAt().has_value());

    // A day later, a server error: nothing more happens and the date stays.
    rig.clock = rig.clock.addingSeconds(86'400);
    const std::optional<Date> previous = lastGCAt();
    writeAll(stray, "x");
    setModified(stray, rig.clock.addingSeconds(-200'000));
    scriptList({ { kYoung, before(serverNow, 90'000) }, { kOld2, before(serverNow, 90'000) } });
    ScriptedReply broken;
    broken.status = 500;
    // kYoung is listed first, so its failing delete comes before kOld2 and before the folder
    // sweep; both must be left untouched.
    rig.server.script("DELETE", deletePath(kYoung), broken);
    EXPECT_THROW(awaitTask(manager().collectGarbage({}, true)), APIException);
    EXPECT_TRUE(onServer(kOld2));
    EXPECT_TRUE(QFile::exists(stray));
    EXPECT_EQ(lastGCAt(), previous);
    // So the next attempt runs at once.
    scriptList({ { kOld2, before(serverNow, 90'000) } });
    // No clock change is needed, as the failed run did not store a date. The two removals are
    // kOld2 on the server and the stray file.
    EXPECT_EQ(awaitTask(manager().collectGarbage({}, true)), 2);
}

TEST_F(AttachmentCollectionTest, RunsAtMostOnceADay)
{
    EXPECT_EQ(awaitTask(manager().timeSinceLastCollection()), std::nullopt);
    // With false the server is left out entirely, but the run still uses up the day.
    EXPECT_EQ(awaitTask(manager().collectGarbage({}, false)), 0);
    EXPECT_TRUE(rig.server.requests().empty());
    ASSERT_EQ(lastGCAt(), rig.clock);
    // A new manager has to read the date back from disk.
    rig.reopen();
    EXPECT_EQ(lastGCAt(), rig.clock); // stored in index.json

    rig.clock = rig.clock.addingSeconds(3600);
    EXPECT_EQ(awaitTask(manager().timeSinceLastCollection()), 3600.0);
    scriptList({ { kOld, before(serverNow, 90'000) } });
    // The refused run makes no request, so the scripted list stays queued and answers the run
    // below.
    EXPECT_EQ(awaitTask(manager().collectGarbage({}, true)), 0);
    EXPECT_EQ(rig.server.count("GET", "/api/attachments"), 0u);
    // 3600 plus 82,800 seconds make exactly one day since the last real run. The refused attempt
    // must not have moved the date, or the collection would still be held back here.
    rig.clock = rig.clock.addingSeconds(86'400 - 3600);
    EXPECT_EQ(awaitTask(manager().collectGarbage({}, true)), 1);
}

TEST_F(AttachmentCollectionTest, SweepRemovesOnlyOldUnreferencedEntriesWithoutFollowingLinks)
{
    QDir().mkpath(rig.folder);
    const Date old = rig.clock.addingSeconds(-86'400);
    const Date fresh = rig.clock.addingSeconds(-86'399);
    writeAll(rig.file(kOld), "old");
    setModified(rig.file(kOld), old);
    // Waiting for upload does not protect a file that no note refers to: both the file and its
    // pending entry have to go.
    awaitTask(manager().markPending(kOld, rig.file(kOld)));
    writeAll(rig.file(kYoung), "young");
    setModified(rig.file(kYoung), fresh);
    writeAll(rig.file(kReferenced), "ref");
    setModified(rig.file(kReferenced), old);
    // Named like the temporary file of an unfinished write: an id, a second id and .tmp.
    const QString leftover = rig.file(kOld2) + QStringLiteral(".0a1b2c3d-0000-4000-8000-0000000000aa.tmp");
    writeAll(leftover, "tmp");
    setModified(leftover, old);
    // Done after markPending, so that later index writes do not freshen the date. The index must
    // survive in spite of its age.
    setModified(rig.indexPath(), old);
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("precious"));
    writeAll(target, "keep");
    const QString link = rig.folder + QStringLiteral("/link");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // Dates the link itself. The sweep has to judge and remove the link without touching the file
    // it points to.
    setModified(link, old);

    // The three are kOld, the temporary file and the link.
    EXPECT_EQ(awaitTask(manager().collectGarbage({ kReferenced }, false)), 3);
    EXPECT_EQ(entries(rig.folder), (QStringList { kYoung, kReferenced, QStringLiteral("index.json") }));
    EXPECT_EQ(readAll(target), QByteArray("keep"));
    EXPECT_TRUE(awaitTask(AttachmentsTestAccess::index(manager())).pending.empty());
    EXPECT_TRUE(rig.server.requests().empty());
}

TEST_F(AttachmentCollectionTest, WipeDuringTheListingCancelsTheCollection)
{
    QDir().mkpath(rig.folder);
    writeAll(rig.file(kOld2), "x");
    setModified(rig.file(kOld2), rig.clock.addingSeconds(-200'000));
    // Holds the list answer back for two seconds, long enough for the wipe to come in between.
    listDelay = std::chrono::milliseconds(2000);
    scriptList({ { kOld, before(serverNow, 90'000) } });
    // capture() keeps the outcome, including an exception, so that it can be examined after the
    // wipe.
    auto collection = capture(manager().collectGarbage({}, true));
    // Without this wait the wipe could finish before the collection has sent its request, and
    // nothing would be interrupted.
    ASSERT_TRUE(waitUntil([&] { return rig.server.count("GET", "/api/attachments") == 1; }));
    awaitTask(manager().removeAll());
    const auto outcome = awaitTask(std::move(collection));
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), CancellationError);
    EXPECT_TRUE(onServer(kOld));
    EXPECT_FALSE(QFile::exists(rig.folder)); // no index written into the wiped store
}
