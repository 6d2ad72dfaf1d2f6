/*
 * Runs image imports through a real vault, coordinator and on-disk attachment store, with a local
 * test server behind the API client. A test queues sources with importImage(), calls settle()
 * until the controller is idle, and then checks the note's attachments, the store's pending list
 * and the notices collected by the hooks. The fixture's clock, zone and locked flag are read
 * through those hooks, so a test can change the conditions between two imports. Checks placed
 * before settle() look at the queue while its jobs are still waiting.
 */
#include "AttachmentTestSupport.h"

#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentsTestAccess.h"
#include "attachments/ImageImportController.h"
#include "attachments/NoteLimits.h"
#include "support/AsyncTest.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/SessionStore.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QBuffer>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

using namespace pellum;
using namespace pellum::test;

namespace {

// One flat colour is enough here, since these tests tell images apart by their width and not by
// their content.
QByteArray jpegOf(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "JPEG").write(image);
    return bytes;
}

// Member order matters: fields are destroyed in reverse, so the controller goes before the
// coordinator it asks for, the vault before the store it refers to, and the client before the
// network manager it was given.
class ImageImportTest : public ::testing::Test {
protected:
    ImageImportTest()
    {
        // The account has to exist before a session can be issued for it, and the client needs
        // that session from the start.
        server.createAccount(email, "auth", "v1.AAAA");
        const IssuedSession issued = server.issueSession(email);
        AuthSession session { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
            issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(email) } };
        client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL() + "/")), &network,
            std::make_shared<InMemorySessionStore>(session));
        // The manager asks for the client through a callback each time instead of holding it.
        // Ownership of the manager then passes to the coordinator, and tests reach it through
        // coordinator->manager().
        auto manager = std::make_unique<AttachmentManager>(
            storeFolder, [this]() -> std::shared_ptr<AttachmentAPI> { return client; }, [] { return Date::now(); });
        store = std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json")));
        vault = std::make_unique<Vault>(*store, key);
        AttachmentCoordinator::Hooks hooks;
        // The flag is read at each call, so setting locked makes the vault vanish for coordinator
        // and controller alike without rebuilding either.
        hooks.currentVault = [this] { return locked ? nullptr : vault.get(); };
        hooks.isTextSyncRunning = [] { return false; };
        hooks.onSessionExpired = [] {};
        hooks.onNotice = [](std::optional<QString>) {};
        coordinator = std::make_unique<AttachmentCoordinator>(std::move(manager), hooks);
        ImageImportController::Hooks imports;
        imports.currentVault = [this] { return locked ? nullptr : vault.get(); };
        imports.coordinator = [this] { return coordinator.get(); };
        imports.now = [this] { return clock; };
        imports.onNotice = [this](QString text) { notices.push_back(text); };
        // A fixed offset keeps the file names independent of the time zone of the machine that
        // runs the tests.
        imports.zone = QTimeZone(3 * 3600);
        controller = std::make_unique<ImageImportController>(imports);
        // Records the count for the fixture's note at each change, whichever note the change was
        // about. The lambda reads note when the signal fires, so connecting before the note exists
        // does no harm.
        QObject::connect(controller.get(), &ImageImportController::activeChanged, [this] {
            activeSeen.push_back(controller->active(note));
        });
        note = vault->createNote(QStringLiteral("Not"), QStringLiteral("gövde")).id;
    }

    // The bytes are captured by value, so the source stays valid however late it runs. Counting
    // inside the lambda shows whether the controller ever asked for the image, which queueing
    // alone does not.
    ImageImportController::Source bytesSource(QByteArray bytes)
    {
        return [bytes, this] {
            ++sourcesRun;
            return ImageInput::ofData(bytes);
        };
    }
    // A timeout fails the test but ends just this function: ASSERT returns from settle(), and the
    // calling test carries on with its checks.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !AttachmentsTestAccess::isRunning(controller); }));
    }
    // Dereferences the lookup without a check, so the note must exist; a test for a deleted note
    // has to ask vault->note() itself.
    std::vector<AttachmentMeta> attachments(const QString &id) { return vault->note(id)->payload.attachments; }
    std::vector<QString> pending() { return awaitTask(AttachmentsTestAccess::index(coordinator->manager())).pending; }

    QTemporaryDir dir;
    QString storeFolder = dir.filePath(QStringLiteral("attachments"));
    TestServer server;
    QNetworkAccessManager network;
    std::shared_ptr<APIClient> client;
    std::string email = "gorsel@example.com";
    SymmetricKey key = testDataKey();
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<AttachmentCoordinator> coordinator;
    std::unique_ptr<ImageImportController> controller;
    // 20:59 UTC is 23:59 in the fixture's zone, one minute before midnight, so a name made from
    // UTC would show a different hour.
    QDateTime clock = QDateTime(QDate(2025, 5, 3), QTime(20, 59), Qt::UTC);
    bool locked = false;
    QString note;
    std::vector<QString> notices;
    std::vector<int> activeSeen;
    // Atomic so that a source may count itself from a thread other than the one that reads the
    // total.
    std::atomic<int> sourcesRun { 0 };
};

} // namespace

// The seconds are dropped, not rounded: 20:59:30 gives 23.59. The second case checks the leading
// zeros, 9:07 becoming 09.07.
TEST(ImageFileName, LocalDateAndTime)
{
    const QDateTime instant(QDate(2025, 5, 3), QTime(20, 59, 30), Qt::UTC);
    EXPECT_EQ(imageFileName(instant, QTimeZone(3 * 3600)), QStringLiteral("Görsel 2025-05-03 23.59.jpg"));
    EXPECT_EQ(imageFileName(QDateTime(QDate(2025, 5, 3), QTime(9, 7), Qt::UTC), QTimeZone(0)),
        QStringLiteral("Görsel 2025-05-03 09.07.jpg"));
}

TEST_F(ImageImportTest, ImagesRunOneAtATimeInTheirOrder)
{
    // The widths serve as order marks: attachment i must come out 10 * (i + 1) pixels wide.
    for (const int w : { 10, 20, 30 })
        controller->importImage(note, bytesSource(jpegOf(w, 8)));
    // All three count as active as soon as they are queued, before the first has run.
    EXPECT_EQ(controller->active(note), 3);
    settle();
    // Up by one for each image queued, then down by one for each finished. A jump such as 3 to 1
    // would mean that two had ended without a signal between them.
    EXPECT_EQ(activeSeen, (std::vector<int> { 1, 2, 3, 2, 1, 0 }));
    EXPECT_TRUE(AttachmentsTestAccess::activeMap(controller).empty());
    const std::vector<AttachmentMeta> added = attachments(note);
    ASSERT_EQ(added.size(), 3u);
    for (std::size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i].width, qint64(10 * (i + 1)));
        EXPECT_EQ(added[i].mime, QStringLiteral("image/jpeg"));
        // Added at 20:59 UTC, in a zone three hours ahead.
        EXPECT_EQ(added[i].name, QStringLiteral("Görsel 2025-05-03 23.59.jpg"));
        // A missing thumbnail becomes an empty string here, so it fails the check instead of
        // throwing.
        EXPECT_FALSE(added[i].thumb.value_or(QString()).isEmpty());
    }
    EXPECT_EQ(pending().size(), 3u);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ImageImportTest, FiftyJpegImagesAreTheLimitOtherTypesDoNotCount)
{
    // The number is padded to twelve digits, so i = 0 ends in 000000000100 and i = 60 in
    // 000000000160. Each descriptor in this test thus has its own id.
    const auto descriptor = [](int i, const QString &mime) {
        AttachmentMeta meta;
        meta.id = QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(i + 100, 12, 10, QLatin1Char('0'));
        meta.name = QStringLiteral("r");
        meta.mime = mime;
        meta.size = 1;
        return meta;
    };
    // Descriptors go straight into the vault with no files behind them. With 49 JPEGs, a PNG and
    // an audio file the note holds 51 entries, so the import below is the 50th JPEG and the 52nd
    // entry.
    for (int i = 0; i < 49; ++i)
        vault->addAttachment(note, descriptor(i, QStringLiteral("image/jpeg")));
    vault->addAttachment(note, descriptor(60, QStringLiteral("image/png")));
    vault->addAttachment(note, descriptor(61, QStringLiteral("audio/m4a")));
    controller->importImage(note, bytesSource(jpegOf(12, 12)));
    settle();
    EXPECT_EQ(attachments(note).size(), 52u);
    EXPECT_TRUE(notices.empty());

    // The fifty-first: refused before the image is even read.
    sourcesRun = 0;
    controller->importImage(note, bytesSource(jpegOf(12, 12)));
    settle();
    EXPECT_EQ(sourcesRun.load(), 0);
    EXPECT_EQ(notices, std::vector<QString> { kImageLimitText });
    EXPECT_EQ(attachments(note).size(), 52u);
}

TEST_F(ImageImportTest, ImageThatWouldOverfillTheNoteLeavesNoStoredFile)
{
    const qint64 base = vault->note(note)->payload.encode().size();
    // The filler is sized from the note's present encoded length, which leaves a few dozen bytes
    // below 786 401. The text alone still fits, but a descriptor with its thumbnail does not.
    vault->updateNote(note, [&](NotePayload &p) { p.body = QString(786'401 - base - 40, u'x'); });
    controller->importImage(note, bytesSource(jpegOf(40, 30)));
    settle();
    EXPECT_EQ(notices, std::vector<QString> { kImageLimitText });
    EXPECT_TRUE(attachments(note).empty());
    EXPECT_TRUE(pending().empty());
    // The whole folder is compared, so a leftover image or temporary file would fail the test
    // along with a wrong index.
    EXPECT_EQ(entries(storeFolder), QStringList { QStringLiteral("index.json") });
}

TEST_F(ImageImportTest, BadImagesGiveOneNotice)
{
    QTemporaryDir other;
    const QString fifo = other.filePath(QStringLiteral("boru"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString huge = other.filePath(QStringLiteral("video.mp4"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize() sets the length without writing the content, so a file one byte over the limit
        // costs next to nothing.
        ASSERT_TRUE(f.resize(kMaxImageInputBytes + 1));
    }
    // Refused while reading a dropped file: a FIFO (never waited on), a
    // file beyond the pipeline's limit, a folder.
    EXPECT_FALSE(readDroppedImageFile(fifo).has_value());
    EXPECT_FALSE(readDroppedImageFile(huge).has_value());
    EXPECT_FALSE(readDroppedImageFile(other.path()).has_value());

    const QString text = other.filePath(QStringLiteral("not.txt"));
    writeAll(text, "bu bir görsel değil");
    // Reading succeeds because the dropped file is regular and small; that it is no image comes
    // out later, when the import tries to decode it.
    const std::optional<QByteArray> read = readDroppedImageFile(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, QByteArray("bu bir görsel değil"));
    controller->importImage(note, bytesSource(*read));
    // A source that fails, and the user's own file that is no image.
    controller->importImage(note, []() -> ImageInput { throw std::runtime_error("pano boş"); });
    controller->importImage(note, [text] { return ImageInput::ofFile(text); });
    settle();
    // One notice per failed import, whether the bytes, the source itself or the file was at fault.
    EXPECT_EQ(notices, std::vector<QString>(3, kImageAddFailedText));
    EXPECT_TRUE(QFile::exists(text));
    EXPECT_TRUE(attachments(note).empty());

    // A note that is gone, and a locked vault.
    notices.clear();
    controller->importImage(QStringLiteral("yok"), bytesSource(jpegOf(4, 4)));
    settle();
    // Locking by the flag alone still gives a notice, unlike abandonAll(), which drops its jobs
    // silently.
    locked = true;
    controller->importImage(note, bytesSource(jpegOf(4, 4)));
    settle();
    EXPECT_EQ(notices, std::vector<QString>(2, kImageAddFailedText));
}

TEST_F(ImageImportTest, LockingWithFiveQueuedIsSilentAndLeavesNothing)
{
    for (int i = 0; i < 5; ++i)
        controller->importImage(note, bytesSource(jpegOf(16 + i, 16)));
    EXPECT_EQ(controller->active(note), 5);
    // Called before control returns to the event loop, so none of the five sources has run yet,
    // and the count below must stay at zero.
    controller->abandonAll();
    EXPECT_TRUE(AttachmentsTestAccess::activeMap(controller).empty());
    settle();
    EXPECT_EQ(sourcesRun.load(), 0);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(attachments(note).empty());
    EXPECT_TRUE(pending().empty());
    // Checked a second time after settling, because a job that was already queued must not put its
    // entry back when it winds down.
    EXPECT_TRUE(AttachmentsTestAccess::activeMap(controller).empty());

    // The controller goes on after a lock.
    controller->importImage(note, bytesSource(jpegOf(8, 8)));
    settle();
    EXPECT_EQ(attachments(note).size(), 1u);
}

TEST_F(ImageImportTest, ClosedEmptyNoteWaitsForItsImage)
{
    const QString kept = vault->createNote().id;
    controller->importImage(kept, bytesSource(jpegOf(8, 8)));
    // True means that an import is still under way and the controller takes over the decision: the
    // note stays if the image arrives and is deleted if the import fails.
    EXPECT_TRUE(controller->discardWhenDone(kept));
    const QString dropped = vault->createNote().id;
    controller->importImage(dropped, bytesSource("kırık"));
    EXPECT_TRUE(controller->discardWhenDone(dropped));
    // No import is active for this note, so the controller declines and leaves the note alone.
    EXPECT_FALSE(controller->discardWhenDone(note));
    settle();
    ASSERT_TRUE(vault->note(kept).has_value());
    EXPECT_EQ(attachments(kept).size(), 1u);
    EXPECT_FALSE(vault->note(dropped).has_value());
}
