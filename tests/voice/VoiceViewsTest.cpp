/*
 * Drives the voice widgets with real controllers and a real vault, while recording, storing and
 * playback are replaced by small fakes. The fixture connects these parts through hooks, and each
 * test puts widgets on screen, clicks or ticks them, and checks labels, controller state and the
 * attachments of a note. Two promises act as gates: set before a click, they hold the store or the
 * decryption open, so that the saving and loading states can be examined; finishing them lets the
 * coroutine go on through the event loop. The locked flag makes the vault vanish for the
 * controllers at any moment.
 */
#include "app/ui/AppUITestAccess.h"
#include "voice/VoiceTestAccess.h"
#include "voice/VoiceViews.h"

#include "app/ui/ConfirmSheet.h"
#include "attachments/AttachmentTestSupport.h"
#include "support/AsyncTest.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"
#include "voice/VoicePlayerController.h"
#include "voice/VoiceRecorderController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFuture>
#include <QLabel>
#include <QPromise>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pellum {
namespace {

// A recording engine that records nothing but a file and a time.
class StillEngine final : public VoiceRecordingEngine {
public:
    // Set by the test as the elapsed time. currentTime() reports it only while running, and 0
    // otherwise.
    double seconds = 0;
    bool running = false;
    MicrophonePermission permission = MicrophonePermission::authorized;
    MicrophonePermission microphonePermission() const override { return permission; }
    // Grants access without suspending and without changing permission, which the test sets by
    // itself.
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return true; }
    void start(const QString &path, double) override
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            throw std::runtime_error("exists");
        // Leaves a real file with content at the path, so that the steps after stop() have
        // something to read.
        file.write("audio");
        running = true;
    }
    double currentTime() const override { return running ? seconds : 0; }
    void stop() override { running = false; }
    std::optional<double> duration(const QString &) const override { return 2.0; }
};

// A store whose end the test decides. With a gate, store() waits until the test finishes the
// promise; without one it still suspends for 1 ms, so callers go through a true asynchronous save
// either way. The result is 5 whatever is passed in.
class SlowStore final : public VoiceRecordingStore {
public:
    std::shared_ptr<QPromise<void>> gate;
    int epoch() const override { return 0; }
    QCoro::Task<qint64> store(QString, QString, platform::SecretBytes) override
    {
        if (gate) {
            // The future shares its state with the promise, so the wait is tied to the gate that
            // was set when store() was called, not to one set later.
            QFuture<void> wait = gate->future();
            co_await wait;
        } else {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        co_return 5;
    }
    QCoro::Task<void> removeLocal(QString) override { co_return; }
};

// Playback with fixed answers: a length of 70 s and a position of 12 s from play() until stop().
// Pausing and seeking change nothing, so a test can't see a seek in currentTime().
class QuietPlayback final : public VoicePlaybackEngine {
public:
    bool loaded = false;
    QCoro::Task<double> play(QString, QString) override
    {
        loaded = true;
        co_return 70.0;
    }
    void resume() override { }
    void pause() override { }
    void stop() override { loaded = false; }
    double currentTime() const override { return loaded ? 12.0 : 0; }
    void seek(double) override { }
};

// What the play button's circle is painted in, away from its symbol.
QColor paintedFill(QAbstractButton *button)
{
    // grab() paints the widget afresh, so the result shows its present state even if no repaint
    // has been processed yet. The pixel is in the middle column, three rows below the top: inside
    // the circle but above the symbol.
    const QImage image = button->grab().toImage();
    return image.pixelColor(image.width() / 2, 3);
}

// ms is the length in milliseconds; nullopt stands for a recording of unknown length, which the
// bar shows as "--:--".
AttachmentMeta recording(const char *id, std::optional<qint64> ms)
{
    AttachmentMeta meta;
    meta.id = QString::fromLatin1(id);
    meta.name = QStringLiteral("Ses kaydı 2024-03-05 09.07.m4a");
    meta.mime = QStringLiteral("audio/mp4");
    meta.durationMs = ms;
    return meta;
}

// Builds a vault with one note, a recorder and a player for each test. The hooks capture this and
// read the members at the time of the call, so a test can change locked, the gates or the engine's
// values halfway.
class VoiceViews : public ::testing::Test {
protected:
    VoiceViews()
    {
        localStore = std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json")));
        vault = std::make_unique<Vault>(*localStore, test::testDataKey());
        auto engine = std::make_unique<StillEngine>();
        // The pointer has to be taken before the engine is moved into the recorder, which owns it
        // from then on.
        recordingEngine = engine.get();
        VoiceRecorderController::Hooks hooks;
        hooks.currentVault = [this] { return locked ? nullptr : vault.get(); };
        hooks.store = [this] { return &store; };
        recorder = std::make_unique<VoiceRecorderController>(
            std::move(engine), VoiceTempFiles(), hooks);
        recorder->onNotice = [this](QString text) { notices.push_back(text); };

        VoicePlayerController::Hooks playerHooks;
        // Every phase except idle blocks the player, so saving blocks it as well as recording.
        playerHooks.isBlocked = [this] { return recorder->currentPhase() != VoiceRecorderPhase::idle; };
        playerHooks.recorder = [this] { return recorder.get(); };
        playerHooks.currentVault = [this] { return locked ? nullptr : vault.get(); };
        playerHooks.decrypt
            = [this](QString, QString, QString destination, QString, StopFlag) { return decrypt(this, destination); };
        player = std::make_unique<VoicePlayerController>(
            std::make_unique<QuietPlayback>(), VoiceTempFiles(), playerHooks);
        // The note must exist before any test records, since its id serves both as owner and as
        // destination in record().
        note = vault->createNote(QStringLiteral("Not"), QStringLiteral("metin")).id;
    }

    // A static coroutine called from a plain lambda: its parameters are copied into the coroutine
    // frame and survive the wait, which the captures of a coroutine lambda would not do by
    // themselves.
    static QCoro::Task<void> decrypt(VoiceViews *self, QString destination)
    {
        // The copy keeps the promise alive during the wait, even if the test puts another gate in
        // its place.
        std::shared_ptr<QPromise<void>> gate = self->decryptGate;
        if (gate) {
            QFuture<void> wait = gate->future();
            co_await wait;
        }
        QFile out(destination);
        if (!out.open(QIODevice::ReadWrite))
            throw std::runtime_error("exists");
        out.write("plain");
    }

    // QCoro tasks start at once, so start() has run up to its first suspension when this returns;
    // with permission granted the tests expect the recording phase right away. Dropping the task
    // does not cancel the work.
    void record()
    {
        auto task = recorder->start(note, VoiceDestination::note(note), {});
        Q_UNUSED(task);
    }
    // Puts the widget into the host and lets the pending events run, because sizes and visibility
    // are only meaningful after the layout was applied. Further calls add to the same layout, so
    // several bars can be shown together.
    template <typename W> void show(W *w, int width)
    {
        host.resize(width, 200);
        w->setParent(&host);
        // The cast holds because no other code here gives the host a layout.
        auto *layout = host.layout() ? static_cast<QVBoxLayout *>(host.layout()) : new QVBoxLayout(&host);
        layout->addWidget(w);
        host.show();
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    std::unique_ptr<LocalStore> localStore;
    std::unique_ptr<Vault> vault;
    bool locked = false;
    // Not owned; it points into the recorder and is valid as long as the recorder keeps its
    // engine.
    StillEngine *recordingEngine = nullptr;
    SlowStore store;
    std::unique_ptr<VoiceRecorderController> recorder;
    std::unique_ptr<VoicePlayerController> player;
    std::shared_ptr<QPromise<void>> decryptGate;
    std::vector<QString> notices;
    QString note;
    // Declared last and therefore destroyed first: it deletes the widgets given to show() while
    // the recorder, player and vault they refer to still exist.
    QWidget host;
};

TEST_F(VoiceViews, TheRecordingBarShowsTheTimeAndItsTwoControls)
{
    record();
    // With false as the second argument the bar has to stay within 420 in a host of 900; the next
    // test passes true and expects it to fill the width.
    auto *bar = new VoiceRecordingBar(*recorder, false);
    show(bar, 900);
    EXPECT_FALSE(VoiceTestAccess::showsSaving(bar));
    EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("recordingTime"))->text(), QStringLiteral("0:00"));
    EXPECT_TRUE(VoiceTestAccess::isTicking(bar));
    EXPECT_TRUE(bar->findChild<QAbstractButton *>(QStringLiteral("cancelRecording"))->isVisible());
    EXPECT_TRUE(bar->findChild<QAbstractButton *>(QStringLiteral("finishRecording"))->isVisible());
    EXPECT_LE(bar->width(), 420);
    EXPECT_GE(bar->height(), 44);

    const struct {
        double seconds;
        const char *text;
    } times[] = { { 59.9, "0:59" }, { 61, "1:01" }, { 3600, "1:00:00" } };
    // Seconds are cut and not rounded, so 59.9 still reads 0:59, and the hours appear only from
    // 3600 on. Calling tick() by hand avoids waiting for the timer.
    for (const auto &t : times) {
        recordingEngine->seconds = t.seconds;
        VoiceTestAccess::tick(bar);
        EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("recordingTime"))->text(), QLatin1String(t.text));
    }

    // "Bitir" saves: only the spinner and its text while saving.
    store.gate = std::make_shared<QPromise<void>>();
    // The gate has to be in place before the click, because store() looks for it when called.
    // Without it the save could end before the saving state is checked.
    store.gate->start();
    QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("finishRecording")), Qt::LeftButton);
    EXPECT_EQ(recorder->currentPhase(), VoiceRecorderPhase::saving);
    EXPECT_TRUE(VoiceTestAccess::showsSaving(bar));
    EXPECT_FALSE(bar->findChild<QAbstractButton *>(QStringLiteral("cancelRecording"))->isVisible());
    EXPECT_FALSE(bar->findChild<QAbstractButton *>(QStringLiteral("finishRecording"))->isVisible());
    EXPECT_FALSE(VoiceTestAccess::isTicking(bar));
    store.gate->finish();
    // finish() only makes the future ready; the waiting coroutine resumes through the event loop,
    // so the phase has to be awaited.
    ASSERT_TRUE(test::waitUntil([&] { return recorder->currentPhase() == VoiceRecorderPhase::idle; }));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(vault->note(note)->payload.attachments.size(), 1u);
}

TEST_F(VoiceViews, CancelThrowsTheRecordingAwayAndTheCompactBarFillsTheWidth)
{
    record();
    auto *bar = new VoiceRecordingBar(*recorder, true);
    show(bar, 700);
    EXPECT_GE(bar->height(), 56);
    EXPECT_GT(bar->width(), 600);
    EXPECT_GE(bar->findChild<QAbstractButton *>(QStringLiteral("finishRecording"))->height(), 44);
    QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("cancelRecording")), Qt::LeftButton);
    // Cancelling needs no wait: the phase is idle as soon as the click returns, and nothing
    // reaches the note.
    EXPECT_EQ(recorder->currentPhase(), VoiceRecorderPhase::idle);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(vault->note(note)->payload.attachments.empty());
    // A hidden bar must give up its timer, not just its place on screen.
    bar->hide();
    EXPECT_FALSE(VoiceTestAccess::isTicking(bar));
}

TEST_F(VoiceViews, TheNoticeCardWrapsAndCloses)
{
    int dismissed = 0;
    // Four copies make about 250 characters, too many for one line in a card of at most 460, so
    // the label has to wrap.
    const QString text = QStringLiteral("Uygulama arka plana geçtiği için kayıt durdu ve nota eklendi. ").repeated(4);
    auto *banner = new VoiceNoticeBanner(text, [&] { ++dismissed; });
    show(banner, 900);
    EXPECT_EQ(VoiceTestAccess::text(banner), text);
    EXPECT_LE(banner->width(), 460);
    EXPECT_GT(banner->findChild<QLabel *>(QStringLiteral("noticeText"))->height(), 40); // several lines
    EXPECT_EQ(VoiceTestAccess::closeButton(banner)->accessibleName(), QStringLiteral("Bildirimi kapat"));
    QTest::mouseClick(VoiceTestAccess::closeButton(banner), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(VoiceViews, OnlyTheRefusedOwnerShowsTheMicrophoneAlert)
{
    QWidget editor;
    QWidget quick;
    editor.show();
    quick.show();
    attachVoicePermissionAlert(*recorder, &editor, note);
    attachVoicePermissionAlert(*recorder, &quick, QStringLiteral("quick-capture"));
    // Must be set before record(), as the refusal comes from the engine's answer. The owner is the
    // note, which only the editor was attached with, so the quick widget must stay without an
    // alert.
    recordingEngine->permission = MicrophonePermission::denied;
    record();
    QApplication::processEvents();
    auto *alert = editor.findChild<ConfirmSheet *>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(quick.findChild<ConfirmSheet *>(), nullptr);
    EXPECT_EQ(AppUITestAccess::title(alert), QStringLiteral("Mikrofon izni yok"));
    EXPECT_TRUE(AppUITestAccess::message(alert).startsWith(QStringLiteral("Ses kaydetmek için sistem ayarlarından ")));
    EXPECT_TRUE(AppUITestAccess::message(alert).endsWith(QStringLiteral(" uygulamasına mikrofon izni ver.")));
    ASSERT_FALSE(alert->buttons().empty());
    EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("Ayarları aç"));
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    QApplication::processEvents();
    // The refusal is cleared once answered; left standing, it could not be told from a new one.
    EXPECT_FALSE(recorder->deniedOwner().has_value());

    // The next refusal shows it again; "Vazgeç" also clears it.
    record();
    QApplication::processEvents();
    ConfirmSheet *again = nullptr;
    // The sheet answered before may still be a child of the editor, so findChild() could return
    // the wrong one. Only the visible sheet is the new alert.
    for (ConfirmSheet *sheet : editor.findChildren<ConfirmSheet *>())
        if (sheet->isVisible())
            again = sheet;
    ASSERT_NE(again, nullptr);
    ASSERT_NE(AppUITestAccess::cancelButton(again), nullptr);
    QTest::mouseClick(AppUITestAccess::cancelButton(again), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(recorder->deniedOwner().has_value());
}

TEST_F(VoiceViews, APlaybackBarFollowsThePlayer)
{
    const AttachmentMeta meta = recording("33333333-3333-4333-8333-333333333333", 65400);
    auto *bar = new VoicePlaybackBar(*player, note, meta, true, false, {});
    // False as the fourth argument leaves the bar without a trash button, and the missing length
    // leaves nothing to scrub over.
    auto *unknown = new VoicePlaybackBar(
        *player, note, recording("44444444-4444-4444-8444-444444444444", std::nullopt), false, false, {});
    show(bar, 600);
    show(unknown, 600);
    EXPECT_EQ(VoiceTestAccess::playSymbol(bar), QStringLiteral("player-play-filled"));
    EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("position"))->text(), QStringLiteral("0:00"));
    // 65400 ms is 65.4 s, cut to 65 and shown as 1:05. This length comes from the attachment, as
    // nothing has been played yet.
    EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("duration"))->text(), QStringLiteral("1:05"));
    EXPECT_EQ(bar->findChild<QSlider *>(QStringLiteral("scrubber"))->value(), 0);
    EXPECT_TRUE(VoiceTestAccess::isTicking(bar));
    EXPECT_EQ(unknown->findChild<QLabel *>(QStringLiteral("duration"))->text(), QStringLiteral("--:--"));
    EXPECT_FALSE(unknown->findChild<QSlider *>(QStringLiteral("scrubber"))->isEnabled());
    EXPECT_EQ(VoiceTestAccess::trashButton(unknown), nullptr);
    EXPECT_EQ(bar->accessibleName(), meta.name);
    // The reference for the comparisons below. It has to be opaque, so that a dimmed button shows
    // up as a different colour.
    const QColor undimmed = paintedFill(VoiceTestAccess::playButton(bar));
    EXPECT_EQ(undimmed.alpha(), 255);

    // Holds decrypt() open, which keeps the player in its loading state for as long as the checks
    // below need.
    decryptGate = std::make_shared<QPromise<void>>();
    decryptGate->start();
    QTest::mouseClick(VoiceTestAccess::playButton(bar), Qt::LeftButton);
    EXPECT_EQ(VoiceTestAccess::playSymbol(bar), QStringLiteral("spinner"));
    EXPECT_TRUE(bar->findChild<QLabel *>(QStringLiteral("loadingText"))->isVisible());
    EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("loadingText"))->text(), QStringLiteral("Ses hazırlanıyor…"));
    EXPECT_FALSE(VoiceTestAccess::playButton(bar)->isEnabled());
    // Disabled but drawn as bright as before: loading alone does not dim.
    EXPECT_EQ(paintedFill(VoiceTestAccess::playButton(bar)), undimmed);
    EXPECT_EQ(VoiceTestAccess::playButton(bar)->accessibleName(), QStringLiteral("Ses hazırlanıyor"));
    decryptGate->finish();
    // Only now does decrypt() write its file and QuietPlayback::play() return 70 s, which replaces
    // the 1:05 from the attachment with 1:10.
    ASSERT_TRUE(test::waitUntil([&] { return player->state() == VoicePlayerState::playing; }));
    EXPECT_EQ(VoiceTestAccess::playSymbol(bar), QStringLiteral("player-pause-filled"));
    EXPECT_EQ(VoiceTestAccess::playButton(bar)->accessibleName(), QStringLiteral("Duraklat"));
    // Reads the engine's fixed position of 12 s without waiting for the timer.
    VoiceTestAccess::tick(bar);
    EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("position"))->text(), QStringLiteral("0:12"));
    EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("duration"))->text(), QStringLiteral("1:10")); // the engine's length wins

    // While recording the controls are dimmed and disabled at once, with
    // no tick of the time row in between (a bar whose problem text shows
    // has none).
    player->stop();
    record();
    EXPECT_EQ(recorder->currentPhase(), VoiceRecorderPhase::recording);
    EXPECT_NE(paintedFill(VoiceTestAccess::playButton(bar)), undimmed);
    EXPECT_FALSE(VoiceTestAccess::playButton(bar)->isEnabled());
    EXPECT_FALSE(bar->findChild<QSlider *>(QStringLiteral("scrubber"))->isEnabled());
    // Recording blocks playback but not deletion.
    EXPECT_TRUE(VoiceTestAccess::trashButton(bar)->isEnabled());
    QTest::mouseClick(VoiceTestAccess::playButton(bar), Qt::LeftButton);
    EXPECT_EQ(player->state(), VoicePlayerState::idle);
    // Back in the idle phase isBlocked is false again, and the bar has to follow at once, again
    // without a tick.
    recorder->cancel();
    EXPECT_EQ(paintedFill(VoiceTestAccess::playButton(bar)), undimmed);
    EXPECT_TRUE(VoiceTestAccess::playButton(bar)->isEnabled());
    EXPECT_TRUE(bar->findChild<QSlider *>(QStringLiteral("scrubber"))->isEnabled());
}

TEST_F(VoiceViews, DeletingARecordingAsksFirstAndToastsAFailure)
{
    AttachmentMeta meta = recording("55555555-5555-4555-8555-555555555555", 2000);
    // The vault has to know the recording; the bar alone would show it, but there would be nothing
    // to delete or count.
    vault->addAttachment(note, meta);
    std::vector<QString> toasts;
    auto *bar = new VoicePlaybackBar(*player, note, meta, true, true, [&](const QString &t) { toasts.push_back(t); });
    show(bar, 600);
    EXPECT_GE(bar->height(), 56);

    // "Vazgeç" deletes nothing.
    QTest::mouseClick(VoiceTestAccess::trashButton(bar), Qt::LeftButton);
    auto *sheet = qobject_cast<ConfirmSheet *>(VoiceTestAccess::confirmation(bar));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(AppUITestAccess::title(sheet), QStringLiteral("Ses kaydı silinsin mi?"));
    EXPECT_EQ(AppUITestAccess::message(sheet), QStringLiteral("Bu işlem geri alınamaz."));
    QTest::mouseClick(AppUITestAccess::cancelButton(sheet), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(vault->note(note)->payload.attachments.size(), 1u);

    // With the vault closed meanwhile the card stays and says so.
    locked = true;
    // Called directly, because the case is a vault that closes after the question was answered.
    // currentVault now returns null, and the failure must show as one toast.
    VoiceTestAccess::deleteRecording(bar);
    EXPECT_EQ(toasts, std::vector<QString> { QStringLiteral("Ses kaydı silinemedi.") });
    // Has to be undone before the next deletion, which is meant to succeed.
    locked = false;

    QTest::mouseClick(VoiceTestAccess::trashButton(bar), Qt::LeftButton);
    QApplication::processEvents();
    // The sheet has to be fetched anew: the pointer from the first round belongs to a confirmation
    // that was already dismissed.
    sheet = qobject_cast<ConfirmSheet *>(VoiceTestAccess::confirmation(bar));
    ASSERT_NE(sheet, nullptr);
    // The first button is the one that confirms; cancelling has its own accessor.
    QTest::mouseClick(sheet->buttons().front(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(vault->note(note)->payload.attachments.empty());
    // Still the one toast from the failed attempt, so a successful deletion stays silent.
    EXPECT_EQ(toasts.size(), 1u);
}

} // namespace
} // namespace pellum
