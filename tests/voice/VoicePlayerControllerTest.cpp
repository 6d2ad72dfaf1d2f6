/*
 * Drives a voice player through a fake engine and a fake decryption, so loading, switching,
 * stopping and failing can be checked without audio. A press goes through the controller to the
 * decrypt hook, which fills a memory file, and then to the engine's play, which reports the
 * length. The fixture can hold the decryption with a gate and the engine's opening with a promise,
 * so a test can act while either is pending. The fixture and the controller share the engine
 * through a raw pointer. Many checks count open memory files, because a plain copy must vanish
 * once its recording is no longer current.
 */
#include "voice/VoicePlayerController.h"
#include "voice/VoiceTestAccess.h"

#include "support/AsyncTest.h"
#include "support/NoFreeDescriptor.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "vault/CryptoError.h"
#include "voice/VoiceTestSupport.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pellum {
namespace {

using State = VoicePlayerState;

// An engine without sound that keeps the load rules the controller relies on: a new play or a stop
// supersedes a pending open, and resuming needs a loaded file. Tests set its public fields to make
// it slow or refusing, and read the others to see what reached it.
class FakePlayback final : public VoicePlaybackEngine {
public:
    double length = 10.0;
    bool refusePlay = false;
    bool refuseResume = false;
    // Empty until an open succeeds and again after stop, so it tells whether the engine still
    // holds a file.
    std::optional<QString> loaded;
    bool sounding = false;
    double at = 0;
    std::vector<double> seeks;
    // Set: opening a file waits for it, as reading a long file's length does.
    std::shared_ptr<QPromise<void>> opening;
    // Goes up on each stop, and so on each play too. An open that waited compares it with its own
    // number to learn whether it is still the latest.
    int loads = 0;

    QCoro::Task<double> play(QString path, QString) override
    {
        // Comes before the number is taken: it raises the count, which makes an earlier waiting
        // open stale. For example, a first play takes 1, a second takes 2, and the first then
        // finds 1 != 2 and throws VoicePlaybackSuperseded.
        stop();
        const int load = loads;
        if (opening) {
            // The future is taken before suspending, because the test moves the promise out of the
            // member when it finishes it.
            QFuture<void> wait = opening->future();
            co_await wait;
            if (load != loads)
                throw VoicePlaybackSuperseded();
        }
        // Refused after the old load was dropped, so a refused play leaves nothing loaded.
        if (refusePlay)
            throw VoicePlaybackFailure();
        // The controller must keep the memory file open until the engine has opened it.
        EXPECT_TRUE(QFileInfo::exists(path));
        loaded = path;
        co_return length;
    }
    void resume() override
    {
        // A refusal throws before sounding changes, so a paused engine stays paused.
        if (!loaded || refuseResume)
            throw VoicePlaybackFailure();
        sounding = true;
    }
    void pause() override { sounding = false; }
    void stop() override
    {
        // Counted even when nothing is loaded, because an open may still be waiting and must be
        // made stale.
        ++loads;
        loaded.reset();
        sounding = false;
        at = 0;
    }
    double currentTime() const override { return loaded ? at : 0; }
    void seek(double seconds) override
    {
        // A seek before loading is dropped and not recorded, so seeks lists just the positions
        // that took effect.
        if (!loaded)
            return;
        seeks.push_back(seconds);
        at = seconds;
    }
};

// Builds the metadata of a recording. Without ms the stored length is unknown, which lets a test
// tell a stored length from one the engine reported.
AttachmentMeta voice(const char *id, std::optional<qint64> ms = std::nullopt)
{
    AttachmentMeta meta;
    meta.id = QString::fromLatin1(id);
    meta.name = QStringLiteral("Ses kaydı 2024-03-05 09.07.m4a");
    meta.mime = QStringLiteral("audio/mp4");
    meta.durationMs = ms;
    return meta;
}

// The stored 65400 ms differs on purpose from the engine's 10.0 s, so a test can see which of the
// two is used.
const AttachmentMeta kFirst = voice("11111111-1111-4111-8111-111111111111", 65400);
const AttachmentMeta kSecond = voice("22222222-2222-4222-8222-222222222222");

// Owns the controller and plays the part of the application around it: the block switch and the
// decryption are hooks into this fixture. Calls and stop flags are recorded in order, one of each
// per decryption asked for.
class PlayerTest : public ::testing::Test {
protected:
    PlayerTest()
    {
        auto owned = std::make_unique<FakePlayback>();
        // The raw pointer is taken before ownership moves into the controller. It is valid as long
        // as player lives.
        engine = owned.get();
        VoicePlayerController::Hooks hooks;
        hooks.isBlocked = [this] { return blocked; };
        // The lambda passes its arguments on to a static coroutine, which keeps them as its own
        // parameters. A coroutine lambda would instead depend on the closure staying alive across
        // each suspension.
        hooks.decrypt = [this](QString noteID, QString id, QString destination, QString folder, StopFlag stop) {
            return decrypt(this, noteID, id, destination, folder, stop);
        };
        player = std::make_unique<VoicePlayerController>(std::move(owned), VoiceTempFiles(), hooks);
    }

    // Like the store, a set stop flag ends the decryption with
    // CancellationError before it writes anything.
    static QCoro::Task<void> decrypt(
        PlayerTest *self, QString noteID, QString id, QString destination, QString folder, StopFlag stop)
    {
        // Recorded before the first suspension, so a test can check the call and its flag right
        // after the press.
        self->calls.push_back(id);
        self->stops.push_back(stop);
        EXPECT_EQ(noteID, QStringLiteral("note"));
        EXPECT_TRUE(folder.isEmpty()) << "a memory file needs no work folder";
        // Both are copied before suspending: release() empties the gate member, and a test may set
        // another failure before this decryption goes on.
        std::shared_ptr<QPromise<void>> gate = self->gate;
        std::exception_ptr failure = self->failure;
        if (gate) {
            QFuture<void> wait = gate->future();
            co_await wait;
        } else {
            // Even an open gate suspends once, so the controller is seen in its loading state
            // after a press.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        // Checked after the wait, so a stop made while the gate was held is noticed here, ahead of
        // both the arranged failure and the writing.
        throwIfStopped(stop);
        if (failure)
            std::rethrow_exception(failure);
        // The destination is a memory file, empty until written.
        EXPECT_TRUE(test::openMemoryFiles().contains(destination));
        // A size other than 0 would mean that the controller reused a file from an earlier
        // recording.
        QFile out(destination);
        if (!out.open(QIODevice::ReadWrite) || out.size() != 0)
            throw std::runtime_error("not a fresh memory file");
        out.write("plain audio");
    }

    // The plain copies held: memory files, never a file in a folder.
    QStringList files() const { return test::openMemoryFiles(); }
    // One copy held, decrypted whole (the engine has it from then on).
    bool decrypted() const
    {
        // Comparing the contents matters: the memory file exists, still empty, while the
        // decryption waits, so a count of one alone would be true too early.
        const QStringList held = files();
        return held.size() == 1 && test::contentsOf(held[0]) == QByteArray("plain audio");
    }
    bool settled()
    {
        // Waits for the end of loading, whether it led to playing, paused or idle. Tests check the
        // state afterwards.
        return test::waitUntil([&] { return player->state() != State::loading; });
    }
    void hold()
    {
        // Affects decryptions that begin from now on. Must come before the press that is to wait.
        gate = std::make_shared<QPromise<void>>();
        gate->start();
    }
    void release()
    {
        // Moved out first, so the member is empty and the next decryption does not wait. Needs an
        // earlier hold(), as there is otherwise no promise to finish.
        std::shared_ptr<QPromise<void>> g = std::move(gate);
        g->finish();
    }

    QTemporaryDir dir;
    FakePlayback *engine = nullptr;
    std::unique_ptr<VoicePlayerController> player;
    bool blocked = false;
    std::shared_ptr<QPromise<void>> gate;
    std::exception_ptr failure;
    std::vector<QString> calls;
    std::vector<StopFlag> stops;
};

// One recording is held at a time. The file count stays at one across the switch, which shows that
// the first plain copy went when the second came, and the end of playback takes the last one.
TEST_F(PlayerTest, PlayingAnotherRecordingDropsTheFirstAndItsFile)
{
    player->toggle(QStringLiteral("note"), kFirst);
    // Loading and the current id are set within the call itself, before the decryption has
    // finished.
    EXPECT_EQ(player->state(), State::loading);
    EXPECT_EQ(player->currentID(), kFirst.id);
    ASSERT_TRUE(settled());
    EXPECT_EQ(player->state(), State::playing);
    EXPECT_TRUE(engine->sounding);
    const QStringList first = files();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(engine->loaded, first[0]);
    EXPECT_EQ(player->file(), first[0]);
    EXPECT_EQ(test::contentsOf(first[0]), QByteArray("plain audio"));

    player->toggle(QStringLiteral("note"), kSecond);
    ASSERT_TRUE(settled());
    EXPECT_EQ(player->currentID(), kSecond.id);
    EXPECT_EQ(player->currentNoteID(), QStringLiteral("note"));
    const QStringList second = files();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(engine->loaded, second[0]);
    // A recording that is not current reports position 0.
    EXPECT_EQ(player->position(kFirst), 0);

    // The same recording pressed again pauses and then resumes the loaded file, without a new
    // load.
    player->toggle(QStringLiteral("note"), kSecond);
    EXPECT_EQ(player->state(), State::paused);
    EXPECT_FALSE(engine->sounding);
    player->toggle(QStringLiteral("note"), kSecond);
    EXPECT_EQ(player->state(), State::playing);

    VoiceTestAccess::handleEvent(player, VoicePlaybackEvent::finished);
    EXPECT_EQ(player->state(), State::idle);
    EXPECT_FALSE(player->currentID().has_value());
    EXPECT_TRUE(files().isEmpty());
}

// The number of decryption calls is the measure here: a press that was wrongly accepted would add
// a second one.
TEST_F(PlayerTest, ASecondPressWhileLoadingAndAnyPressWhileRecordingDoNothing)
{
    hold();
    player->toggle(QStringLiteral("note"), kFirst);
    player->toggle(QStringLiteral("note"), kFirst);
    EXPECT_EQ(calls.size(), 1u);
    release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(player->state(), State::playing);

    // Blocking does not stop what already plays. It makes further presses and seeks do nothing, so
    // state, id and call count stay as they were.
    blocked = true;
    player->toggle(QStringLiteral("note"), kFirst);
    player->toggle(QStringLiteral("note"), kSecond);
    player->seek(QStringLiteral("note"), kFirst, 3);
    EXPECT_EQ(player->state(), State::playing);
    EXPECT_EQ(player->currentID(), kFirst.id);
    EXPECT_TRUE(engine->seeks.empty());
    EXPECT_EQ(calls.size(), 1u);
}

// A seek is kept between 0 and 0.05 s before the end. With the engine's length of 10.0 the highest
// position is 9.95, so 30 and 9.99 both land there.
TEST_F(PlayerTest, SeeksStayWithinTheRecording)
{
    // Not loaded yet: loads paused at the position, clamped by the length
    // the engine reports.
    player->seek(QStringLiteral("note"), kFirst, 30);
    ASSERT_TRUE(settled());
    EXPECT_EQ(player->state(), State::paused);
    EXPECT_EQ(engine->seeks, std::vector<double> { 9.95 });
    const struct {
        double to;
        // Not a number lands at 0, as no comparison would clamp it.
        double lands;
    } cases[] = { { -5, 0 }, { 3, 3 }, { 9.99, 9.95 }, { 1e9, 9.95 }, { std::numeric_limits<double>::quiet_NaN(), 0 } };
    for (const auto &c : cases) {
        player->seek(QStringLiteral("note"), kFirst, c.to);
        EXPECT_DOUBLE_EQ(engine->seeks.back(), c.lands) << c.to;
        EXPECT_EQ(player->state(), State::paused);
    }
    // The last case was the one that is not a number, so the position is back at 0.
    EXPECT_DOUBLE_EQ(player->position(kFirst), 0);
    player->seek(QStringLiteral("note"), kFirst, 4);
    EXPECT_DOUBLE_EQ(player->position(kFirst), 4);
}

// Before playing, the stored 65400 ms give 65.4 s. Once the engine has opened the file its 10.0 s
// count, even after stop, until the recordings are forgotten.
TEST_F(PlayerTest, TheEngineLengthWinsOverTheStoredOne)
{
    EXPECT_EQ(player->duration(kFirst), 65.4);
    EXPECT_FALSE(player->duration(kSecond).has_value());
    player->toggle(QStringLiteral("note"), kFirst);
    ASSERT_TRUE(settled());
    EXPECT_EQ(player->duration(kFirst), 10.0);
    player->stop();
    EXPECT_EQ(player->duration(kFirst), 10.0);
    player->forgetRecordings();
    EXPECT_EQ(player->duration(kFirst), 65.4);
}

// Three ways a decryption can end without a result: stopped by the user, replaced by another
// recording, and cancelled by the store. None of them may leave a file or a problem text.
TEST_F(PlayerTest, StoppingDuringTheDecryptionLeavesNothing)
{
    hold();
    player->toggle(QStringLiteral("note"), kFirst);
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_TRUE(stops[0]);
    // The flag must exist and be unset first, or the later check would prove nothing about stop().
    EXPECT_FALSE(isStopped(stops[0]));
    player->stop();
    EXPECT_EQ(player->state(), State::idle);
    EXPECT_TRUE(isStopped(stops[0])) << "the decryption is told to stop";
    release();
    ASSERT_TRUE(test::waitUntil([&] { return !gate && files().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(player->problems().isEmpty());
    EXPECT_EQ(player->state(), State::idle);
    EXPECT_FALSE(engine->loaded.has_value());

    // Switching while decrypting: the late result of the first goes.
    hold();
    player->toggle(QStringLiteral("note"), kFirst);
    // The first gate is kept aside and the member cleared, so the second decryption runs through
    // while the first still waits.
    std::shared_ptr<QPromise<void>> firstGate = gate;
    gate = nullptr;
    player->toggle(QStringLiteral("note"), kSecond);
    ASSERT_TRUE(settled());
    // Three flags by now: the stopped load, the replaced first recording and the second recording.
    // Just the last must still be unset.
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_TRUE(isStopped(stops[1]));
    EXPECT_FALSE(isStopped(stops[2]));
    // The first decryption wakes after the second already plays, and finds its stop flag set.
    firstGate->finish();
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return files().size() == 1; }));
    EXPECT_EQ(player->currentID(), kSecond.id);
    EXPECT_EQ(player->state(), State::playing);
    EXPECT_TRUE(player->problems().isEmpty());

    // A decryption the store itself cancelled ends the load without a word.
    player->stop();
    failure = std::make_exception_ptr(CancellationError());
    player->toggle(QStringLiteral("note"), kFirst);
    ASSERT_TRUE(settled());
    EXPECT_EQ(player->state(), State::idle);
    EXPECT_FALSE(player->currentID().has_value());
    EXPECT_TRUE(player->problems().isEmpty());
    EXPECT_TRUE(files().isEmpty());
}

// Here the decryption is done and the engine's opening is what comes late, so the stop flag can no
// longer help and the result itself must be ignored.
TEST_F(PlayerTest, ALateLengthOfARecordingNoLongerCurrentChangesNothing)
{
    const auto open = [&] {
        // Emptying the member lets later plays open at once.
        std::shared_ptr<QPromise<void>> o = std::move(engine->opening);
        o->finish();
    };
    // Stopped while the engine reads the length: it stays stopped, the
    // file is gone, no problem and no length are recorded.
    engine->opening = std::make_shared<QPromise<void>>();
    engine->opening->start();
    player->toggle(QStringLiteral("note"), kFirst);
    ASSERT_TRUE(test::waitUntil([&] { return decrypted(); }));
    EXPECT_EQ(player->state(), State::loading);
    player->toggle(QStringLiteral("note"), kFirst); // still loading
    EXPECT_EQ(calls.size(), 1u);
    player->stop();
    // The file goes at the stop itself, while the engine's open is still pending.
    EXPECT_TRUE(files().isEmpty());
    open();
    QCoreApplication::processEvents();
    EXPECT_EQ(player->state(), State::idle);
    EXPECT_TRUE(player->problems().isEmpty());
    EXPECT_FALSE(VoiceTestAccess::knownDurations(player).contains(kFirst.id));
    EXPECT_FALSE(engine->loaded.has_value());

    // Another recording pressed meanwhile: only that one plays.
    engine->opening = std::make_shared<QPromise<void>>();
    engine->opening->start();
    player->toggle(QStringLiteral("note"), kFirst);
    ASSERT_TRUE(test::waitUntil([&] { return decrypted(); }));
    player->toggle(QStringLiteral("note"), kSecond);
    // The third call is the second recording's, after one in the part above and one for the first
    // recording here. Waiting for its finished copy keeps the check from matching the first one's
    // file.
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 3u && decrypted(); }));
    // Ends the wait for both recordings at once. The engine's load number decides that the earlier
    // one is superseded.
    open();
    ASSERT_TRUE(settled());
    QCoreApplication::processEvents();
    EXPECT_EQ(player->state(), State::playing);
    EXPECT_EQ(player->currentID(), kSecond.id);
    EXPECT_TRUE(player->problems().isEmpty());
    EXPECT_FALSE(VoiceTestAccess::knownDurations(player).contains(kFirst.id));
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(engine->loaded, files()[0]);
}

// Each failure ends in idle, with a text kept under the recording's id and no file left. Different
// causes may share one text, as a tampered file and one that is not audio do.
TEST_F(PlayerTest, FailuresBecomeTheRecordingsProblemText)
{
    const struct {
        const char *what;
        std::function<void()> arrange;
        QString text;
    } cases[] = {
        { "not uploaded", [&] { failure = std::make_exception_ptr(AttachmentException(AttachmentError::unavailable)); },
            QStringLiteral("Bu ses henüz yüklenmedi") },
        { "tampered", [&] { failure = std::make_exception_ptr(AttachmentException(AttachmentError::tampered)); },
            QStringLiteral("Bu ses çözülemedi") },
        { "does not open", [&] { failure = std::make_exception_ptr(CryptoException(CryptoError::decryptionFailed)); },
            QStringLiteral("Bu ses çözülemedi") },
        { "locked", [&] { failure = std::make_exception_ptr(AttachmentException(AttachmentError::locked)); },
            QStringLiteral("Önce kasanın kilidini aç.") },
        { "not audio", [&] { engine->refusePlay = true; }, QStringLiteral("Bu ses çözülemedi") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the fixture, so the previous failure is cleared before the next is
        // arranged.
        failure = nullptr;
        engine->refusePlay = false;
        c.arrange();
        player->toggle(QStringLiteral("note"), kFirst);
        EXPECT_FALSE(player->problems().contains(kFirst.id)); // pressing again clears it first
        ASSERT_TRUE(settled());
        EXPECT_EQ(player->state(), State::idle);
        EXPECT_EQ(player->problems().value(kFirst.id), c.text);
        EXPECT_TRUE(files().isEmpty());
    }

    // An id that is not canonical is never decrypted.
    player->toggle(QStringLiteral("note"), voice("../../etc"));
    EXPECT_EQ(player->state(), State::idle);
    EXPECT_EQ(player->problems().value(QStringLiteral("../../etc")), attachmentErrorText(AttachmentError::invalidID));
    EXPECT_TRUE(files().isEmpty());
    // The five cases above account for all the calls, the one that is not audio included, since it
    // fails after its decryption.
    EXPECT_EQ(calls.size(), 5u); // never asked to decrypt it

    // No memory file to be had: refused with its own text, never decrypted
    // anywhere else.
    {
        // Lives just for this press, so the checks after the block run without it.
        const test::NoFreeDescriptor exhausted;
        player->toggle(QStringLiteral("note"), kFirst);
    }
    EXPECT_EQ(player->state(), State::idle);
    EXPECT_EQ(player->problems().value(kFirst.id), QStringLiteral("Ses için bellekte yer ayrılamadı."));
    EXPECT_EQ(calls.size(), 5u);
}

// Events from the engine are handed in directly. A system pause may come twice and changes nothing
// the second time.
TEST_F(PlayerTest, EngineEvents)
{
    player->toggle(QStringLiteral("note"), kFirst);
    ASSERT_TRUE(settled());
    VoiceTestAccess::handleEvent(player, VoicePlaybackEvent::pausedBySystem);
    EXPECT_EQ(player->state(), State::paused);
    VoiceTestAccess::handleEvent(player, VoicePlaybackEvent::pausedBySystem);
    EXPECT_EQ(player->state(), State::paused);

    // A resume the engine refuses keeps the recording paused and loaded, with no problem shown, so
    // the user can press again.
    engine->refuseResume = true;
    player->toggle(QStringLiteral("note"), kFirst);
    EXPECT_EQ(player->state(), State::paused);
    EXPECT_TRUE(player->problems().isEmpty());

    VoiceTestAccess::handleEvent(player, VoicePlaybackEvent::failed);
    EXPECT_EQ(player->state(), State::idle);
    EXPECT_EQ(player->problems().value(kFirst.id), QStringLiteral("Bu ses çözülemedi"));
    EXPECT_TRUE(files().isEmpty());
    VoiceTestAccess::handleEvent(player, VoicePlaybackEvent::failed); // nothing current
    // Still the one entry from the first failure: with no current recording there is no id to file
    // a problem under.
    EXPECT_EQ(player->problems().size(), 1);
}

} // namespace
} // namespace pellum
