/*
 * Runs the image viewer and the attachment export controller against loads and writes that stay
 * pending until a test settles them. Each fixture gives its controller a callback that records the
 * call and returns a coroutine waiting on a gate looked up by attachment id. A test can therefore
 * place an open, a close or a cancel before or after the result. Once settled, the coroutine
 * returns the bytes, writes them to the target or rethrows the stored error, and the test checks
 * the state, the message and the open memory files.
 */
#include "AttachmentTestSupport.h"

#include "attachments/AttachmentExportController.h"
#include "attachments/AttachmentsTestAccess.h"
#include "attachments/ImageViewerController.h"
#include "platform/ThreadPools.h"
#include "support/AsyncTest.h"
#include "support/NoFreeDescriptor.h"
#include "support/PlainScratch.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "vault/CryptoError.h"
#include "vault/VaultFileSystem.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPromise>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <map>

using namespace pellum;
using namespace pellum::test;

namespace {

// Loads that finish when the test says so, with bytes or an error.
struct Gates {
    // The promise carries only the moment of finishing. Bytes or error must be in place before it
    // finishes, because the waiting coroutine reads them right after.
    struct Gate {
        QPromise<void> promise;
        QByteArray bytes;
        std::exception_ptr error;
    };
    // Keyed by attachment id alone, so a settled gate stays settled for later calls with that id;
    // tests that loop use a new id per round.
    std::map<QString, std::shared_ptr<Gate>> gates;
    std::vector<std::pair<QString, QString>> calls;

    // Either side may ask first: the gate is made on the first request and shared afterwards. The
    // promise is started at once, so its future counts as running until finish().
    std::shared_ptr<Gate> gate(const QString &id)
    {
        auto &g = gates[id];
        if (!g) {
            g = std::make_shared<Gate>();
            g->promise.start();
        }
        return g;
    }
    void release(const QString &id, QByteArray bytes)
    {
        auto g = gate(id);
        g->bytes = std::move(bytes);
        g->promise.finish();
    }
    // Takes the error by its concrete type, so the stored copy keeps that type when it is
    // rethrown.
    template <typename E> void fail(const QString &id, E error)
    {
        auto g = gate(id);
        g->error = std::make_exception_ptr(error);
        g->promise.finish();
    }
};

// The gate is taken by value: the coroutine frame then shares ownership and keeps it alive while
// suspended.
QCoro::Task<QByteArray> gatedLoad(std::shared_ptr<Gates::Gate> gate)
{
    QFuture<void> done = gate->promise.future();
    co_await done;
    if (gate->error)
        std::rethrow_exception(gate->error);
    co_return gate->bytes;
}

// The target is touched only after the gate opens without an error, so a run cancelled earlier can
// still be written to late.
QCoro::Task<void> gatedWrite(std::shared_ptr<Gates::Gate> gate, QString target)
{
    QFuture<void> done = gate->promise.future();
    co_await done;
    if (gate->error)
        std::rethrow_exception(gate->error);
    writeAll(target, gate->bytes);
}

QByteArray pngOf(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(image);
    return bytes;
}

// The type and size are fixed whatever a gate delivers. The viewer tests send PNG bytes under this
// JPEG type and still expect a picture.
AttachmentMeta meta(const QString &id, const QString &name = QStringLiteral("resim.jpg"))
{
    AttachmentMeta m;
    m.id = id;
    m.name = name;
    m.mime = QStringLiteral("image/jpeg");
    m.size = 10;
    return m;
}

class ImageViewerTest : public ::testing::Test {
protected:
    ImageViewerTest()
        : viewer([this](QString noteID, QString id) {
            gates.calls.emplace_back(noteID, id);
            return gatedLoad(gates.gate(id));
        })
    { }
    // A failed ASSERT here leaves only this helper, and the calling test goes on. It cannot be
    // used after close(), where the state stays loading.
    void waitContent() { ASSERT_TRUE(waitUntil([&] { return viewer.content().state != Content::State::loading; })); }
    using Content = ImageViewerController::Content;
    // Declared before the viewer, so the gates its callback uses are built first and destroyed
    // last.
    Gates gates;
    ImageViewerController viewer;
};

} // namespace

// Both loads are pending at once and settle in reverse order, the newer one first.
TEST_F(ImageViewerTest, OnlyTheLastOpenedImageIsShown)
{
    viewer.open(QStringLiteral("n"), meta(kIDA));
    viewer.open(QStringLiteral("n"), meta(kIDB));
    ASSERT_TRUE(viewer.shown().has_value());
    EXPECT_EQ(viewer.shown()->meta.id, kIDB);
    EXPECT_EQ(viewer.content().state, Content::State::loading);
    gates.release(kIDB, pngOf(6000, 4000));
    waitContent();
    EXPECT_EQ(viewer.content().state, Content::State::image);
    // The longer side is brought down to 4096 and the other follows: 4000 * 4096 / 6000 = 2730.67,
    // rounded to 2731.
    EXPECT_EQ(viewer.content().image.size(), QSize(4096, 2731));
    // A's late bytes change nothing.
    gates.release(kIDA, pngOf(10, 10));
    // No state change is expected, so there is nothing to wait for; these turns of the event loop
    // give A's result its chance to arrive.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer.content().image.size(), QSize(4096, 2731));
    EXPECT_EQ(viewer.shown()->meta.id, kIDB);

    viewer.closeIfShowing(QStringLiteral("başka"));
    EXPECT_TRUE(viewer.shown().has_value());
    viewer.closeIfShowing(QStringLiteral("n"));
    EXPECT_FALSE(viewer.shown().has_value());
}

TEST_F(ImageViewerTest, ClosingWhileLoadingStaysClosed)
{
    viewer.open(QStringLiteral("n"), meta(kIDA));
    viewer.close();
    gates.release(kIDA, pngOf(10, 10));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(viewer.shown().has_value());
    EXPECT_EQ(viewer.content().state, Content::State::loading);
}

TEST_F(ImageViewerTest, FailureTexts)
{
    // Each case settles the gate itself, so one loop covers both thrown errors and bytes that
    // arrive but are no picture.
    struct Case {
        std::function<void(const QString &)> fail;
        QString text;
    };
    const Case cases[] = {
        { [&](const QString &id) { gates.fail(id, AttachmentException(AttachmentError::unavailable)); },
            QStringLiteral("Bu görsel henüz yüklenmedi") },
        { [&](const QString &id) { gates.fail(id, AttachmentException(AttachmentError::notFound)); },
            QStringLiteral("Ek bulunamadı.") },
        { [&](const QString &id) { gates.fail(id, AttachmentException(AttachmentError::tampered)); },
            QStringLiteral("Bu görsel çözülemedi") },
        { [&](const QString &id) { gates.fail(id, CryptoException(CryptoError::decryptionFailed)); },
            QStringLiteral("Bu görsel çözülemedi") },
        { [&](const QString &id) { gates.release(id, "görsel değil"); }, QStringLiteral("Bu görsel çözülemedi") },
    };
    int i = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("0a1b2c3d-0000-4000-8000-0000000001%1").arg(i++, 2, 10, QLatin1Char('0'));
        // Opening must put the state back to loading; otherwise the wait below would return at
        // once with the previous case's failure.
        viewer.open(QStringLiteral("n"), meta(id));
        c.fail(id);
        waitContent();
        EXPECT_EQ(viewer.content().state, Content::State::failed);
        EXPECT_EQ(viewer.content().failure, c.text);
    }
}

namespace {

class AttachmentExportTest : public ::testing::Test {
protected:
    AttachmentExportTest()
        : controller([this](QString noteID, QString id, QString target, QString work) {
            calls.push_back({ noteID, id, target, work });
            return gatedWrite(gates.gate(id), target);
        })
    { }
    // The destructor body runs before the members go, so pool jobs end while the gates and the
    // controller still exist.
    ~AttachmentExportTest() override { platform::jobPool()->waitForDone(); }
    using Kind = AttachmentExportController::Phase::Kind;
    // Waits for a phase to be left, not for another to be reached, so a wrong end phase shows up
    // in the check that follows instead of as a timeout.
    void waitLeaves(Kind kind)
    {
        ASSERT_TRUE(waitUntil([&] { return controller.phase().kind != kind; }));
    }
    // For results that must change nothing. Several rounds are run because handling one event can
    // post another.
    void drain()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    struct Call {
        QString noteID, id, target, work;
    };
    Gates gates;
    std::vector<Call> calls;
    AttachmentExportController controller;
};

} // namespace

TEST_F(AttachmentExportTest, FinishedFileLivesInMemoryUntilCancel)
{
    controller.start(QStringLiteral("n"), meta(kIDA, QStringLiteral("İş/rapor?.pdf")));
    EXPECT_EQ(controller.phase().kind, Kind::running);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].noteID, QStringLiteral("n"));
    // The plain bytes go into a memory file, never through a folder.
    EXPECT_EQ(openMemoryFiles(), QStringList { calls[0].target });
    EXPECT_TRUE(calls[0].work.isEmpty());
    // An unchanged generation shows that a refused start did not begin a new run.
    const qint64 generation = AttachmentsTestAccess::generation(controller);
    // Starting again in any phase but idle changes nothing.
    controller.start(QStringLiteral("n"), meta(kIDB));
    EXPECT_EQ(AttachmentsTestAccess::generation(controller), generation);
    gates.release(kIDA, "düz içerik");
    waitLeaves(Kind::running);
    ASSERT_EQ(controller.phase().kind, Kind::finished);
    const QString file = controller.phase().file;
    EXPECT_EQ(file, calls[0].target);
    // The slash and the question mark each become a dash; the letters and the extension stay.
    EXPECT_EQ(controller.phase().name, QStringLiteral("İş-rapor-.pdf"));
    EXPECT_EQ(readAll(file), QByteArray("düz içerik"));
    controller.start(QStringLiteral("n"), meta(kIDB));
    EXPECT_EQ(AttachmentsTestAccess::generation(controller), generation);

    // Cancelling a finished export closes its memory file within the call, so the check below
    // needs no wait.
    controller.cancel();
    EXPECT_EQ(controller.phase().kind, Kind::idle);
    EXPECT_TRUE(openMemoryFiles().isEmpty());
    // The next export works after the cancel.
    controller.start(QStringLiteral("n"), meta(kIDB));
    EXPECT_EQ(controller.phase().kind, Kind::running);
    gates.release(kIDB, "ikinci");
    waitLeaves(Kind::running);
    EXPECT_EQ(controller.phase().kind, Kind::finished);
    EXPECT_NE(controller.phase().run, 0);
    EXPECT_EQ(readAll(controller.phase().file), QByteArray("ikinci"));
}

TEST_F(AttachmentExportTest, LateResultAfterCancelIsDroppedWithItsBytes)
{
    for (const bool fails : { false, true }) {
        const QString id = fails ? kIDB : kIDA;
        controller.start(QStringLiteral("n"), meta(id));
        // The gate is still closed here, so the write is pending and holds the run's target when
        // the cancel comes.
        controller.cancel();
        EXPECT_EQ(controller.phase().kind, Kind::idle);
        if (fails)
            gates.fail(id, AttachmentException(AttachmentError::tampered));
        else
            gates.release(id, "geç");
        drain();
        EXPECT_EQ(controller.phase().kind, Kind::idle);
        // The late bytes went into the run's file; it is emptied and closed.
        ASSERT_TRUE(waitUntil([&] { return openMemoryFiles().isEmpty(); }));
    }
}

TEST_F(AttachmentExportTest, FailuresAndTheirTexts)
{
    struct Case {
        std::exception_ptr error;
        Kind kind;
        QString text;
    };
    const Case cases[] = {
        { std::make_exception_ptr(AttachmentException(AttachmentError::locked)), Kind::idle, {} },
        // The download under the export was cancelled: no message.
        { std::make_exception_ptr(CancellationError()), Kind::idle, {} },
        { std::make_exception_ptr(CryptoException(CryptoError::decryptionFailed)), Kind::failed,
            QStringLiteral("Bu ek dosyası çözülemedi; veri kurcalanmış olabilir.") },
        { std::make_exception_ptr(AttachmentException(AttachmentError::notFound)), Kind::failed,
            QStringLiteral("Ek bulunamadı.") },
        { std::make_exception_ptr(AttachmentException(AttachmentError::unavailable)), Kind::failed,
            QStringLiteral("Bu ek henüz yüklenmedi.") },
        { std::make_exception_ptr(FileSystemError("write", ENOSPC)), Kind::failed, QStringLiteral("Ek alınamadı.") },
    };
    int i = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("0a1b2c3d-0000-4000-8000-0000000002%1").arg(i++, 2, 10, QLatin1Char('0'));
        controller.start(QStringLiteral("n"), meta(id));
        // Settled by hand because the table already holds exception pointers; fail() would wrap
        // the pointer itself as the thrown object.
        auto gate = gates.gate(id);
        gate->error = c.error;
        gate->promise.finish();
        waitLeaves(Kind::running);
        EXPECT_EQ(controller.phase().kind, c.kind);
        EXPECT_EQ(controller.phase().failure, c.text);
        EXPECT_TRUE(openMemoryFiles().isEmpty());
        // Leaves the failed phase, since the next round's start() only works from idle.
        controller.cancel();
    }
}

TEST(AttachmentExportName, SafeNamesKeepTheirExtension)
{
    EXPECT_EQ(attachmentExportFileName(QStringLiteral("İş/Ev: 2024?.pdf")), QStringLiteral("İş-Ev- 2024-.pdf"));
    // Nothing usable remains of a name made of dots and spaces, so the fallback name is used.
    EXPECT_EQ(attachmentExportFileName(QStringLiteral(". . .")), QStringLiteral("Adsız not"));
    // U+202E turns the display direction, so the raw name would look like "aexe.jpg"; replacing it
    // leaves the real extension visible.
    EXPECT_EQ(attachmentExportFileName(QStringLiteral("a\u202Egpj.exe")), QStringLiteral("a-gpj.exe"));
}

TEST(AttachmentExportMemory, NoMemoryFileFailsAtOnceAndSaysSo)
{
    int fetched = 0;
    // A plain function, not a coroutine, so the count rises at the call itself, even if the
    // returned task is never awaited.
    AttachmentExportController controller([&](QString, QString, QString, QString) -> QCoro::Task<void> {
        ++fetched;
        return gatedWrite(nullptr, {});
    });
    {
        // Lives only around start(). The failure must already be in the phase afterwards, with no
        // turn of the event loop.
        const NoFreeDescriptor full;
        controller.start(QStringLiteral("n"), meta(kIDA));
    }
    EXPECT_EQ(controller.phase().kind, AttachmentExportController::Phase::Kind::failed);
    EXPECT_EQ(controller.phase().failure, QStringLiteral("Ek için bellekte yer ayrılamadı."));
    EXPECT_EQ(fetched, 0);
}
