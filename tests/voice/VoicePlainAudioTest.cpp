// Plain audio never reaches a disk: a recording made and saved through the
// application model and its store, and the same recording played, leave no
// file in the work folders or anywhere under the user's runtime and cache
// folders, whether the user has a private runtime folder or only a cache
// on the disk; the plain copies live in memory files, gone when playback
// stops, the save ends or the vault locks.
#include "app/model/AppModelTestSupport.h"
#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentManager.h"
#include "attachments/RealAttachmentStore.h"
#include "platform/PrivateWorkFolders.h"
#include "voice/CaptureVoiceRecorder.h"
#include "voice/VoicePlayerController.h"
#include "voice/VoiceRecorderController.h"
#include "voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pellum::test {
namespace {

// Reads what it is given to play, and from where.
class ReadingPlayback final : public VoicePlaybackEngine {
public:
    QByteArray heard;
    QString path;
    QCoro::Task<double> play(QString file, QString) override
    {
        path = file;
        heard = contentsOf(file);
        co_return 1.0;
    }
    void resume() override { }
    void pause() override { }
    void stop() override { path.clear(); }
    double currentTime() const override { return 0; }
    void seek(double) override { }
};

// The parameter: whether the user has a private runtime folder.
class PlainAudio : public AppModelFixture, public ::testing::WithParamInterface<bool> {
protected:
    PlainAudio()
    {
        if (GetParam())
            ::mkdir(QFile::encodeName(runtimeFolder()).constData(), 0700);
        customize = [this](AppModel::Environment &env) {
            env.workFolderBase.reset(); // the user's own, as the program finds it
            env.features.attachmentSync = realAttachmentStore(dir.path() + QStringLiteral("/attachments"));
            env.features.recorder = [this](const FeatureContext &context) -> std::unique_ptr<VoiceRecorderFeature> {
                CaptureVoiceRecorder::Parts parts;
                parts.capture = [state = capture] { return std::make_unique<FakeCapture>(state); };
                VoiceRecorderController::Hooks hooks;
                hooks.currentVault = context.currentVault;
                hooks.store = [this, provider = context.coordinator]() -> VoiceRecordingStore * {
                    if (!store)
                        store = coordinatorRecordingStore(*dynamic_cast<AttachmentCoordinator *>(provider()));
                    return store.get();
                };
                return std::make_unique<VoiceRecorderController>(
                    std::make_unique<CaptureVoiceRecorder>(std::move(parts)), VoiceTempFiles(), hooks);
            };
            env.features.player = [this](const FeatureContext &context) -> std::unique_ptr<VoicePlayerFeature> {
                auto owned = std::make_unique<ReadingPlayback>();
                engine = owned.get();
                VoicePlayerController::Hooks hooks;
                hooks.decrypt = context.decryptAttachmentStoppable;
                hooks.isBlocked = context.playbackBlocked;
                hooks.currentVault = context.currentVault;
                return std::make_unique<VoicePlayerController>(std::move(owned), VoiceTempFiles(), hooks);
            };
        };
        // The store's clean-up runs against the real time.
        wall = Date::now();
        startLocalVault();
        note = model->vault()->createNote(QStringLiteral("Toplantı"), QStringLiteral("notlar")).id;
    }
    ~PlainAudio() override
    {
        model.reset();
        store.reset();
    }

    QString runtimeFolder() const { return dir.path() + QStringLiteral("/run"); }
    QString cacheFolder() const { return dir.path() + QStringLiteral("/cache"); }
    VoiceRecorderController &recorder() { return *dynamic_cast<VoiceRecorderController *>(model->recorder()); }
    VoicePlayerController &player() { return *dynamic_cast<VoicePlayerController *>(model->player()); }
    // What lies on the disk outside the vault and its encrypted store.
    QStringList scratch() const { return filesUnder(runtimeFolder()) + filesUnder(cacheFolder()); }

    // Set before the model exists, and back as they were after it.
    ScopedEnvironment runtime { "XDG_RUNTIME_DIR",
        GetParam() ? std::optional<QString>(dir.path() + QStringLiteral("/run")) : std::nullopt };
    ScopedEnvironment cache { "XDG_CACHE_HOME", dir.path() + QStringLiteral("/cache") };
    std::shared_ptr<FakeCapture::State> capture = std::make_shared<FakeCapture::State>();
    std::unique_ptr<VoiceRecordingStore> store;
    ReadingPlayback *engine = nullptr;
    QString note;
};

TEST_P(PlainAudio, ARecordingAndItsPlaybackLeaveNoFile)
{
    // The work folders lie where this case says.
    EXPECT_EQ(platform::PrivateWorkFolders::defaultBase(),
        GetParam() ? runtimeFolder() + QStringLiteral("/pellum") : cacheFolder() + QStringLiteral("/pellum/work"));

    VoiceRecorderController &recording = recorder();
    recording.start(note, note);
    ASSERT_TRUE(waitUntil([&] { return recording.currentPhase() == VoiceRecorderPhase::recording; }));
    capture->feed(1.0);
    EXPECT_EQ(openMemoryFiles().size(), 1u);
    EXPECT_TRUE(scratch().isEmpty()) << scratch().join(u' ').toStdString();
    recording.stopAndSave(VoiceStopReason::userStopped);
    ASSERT_TRUE(waitUntil([&] { return recording.currentPhase() == VoiceRecorderPhase::idle; }));
    const std::vector<AttachmentMeta> saved = model->vault()->note(note)->payload.attachments;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NEAR(double(saved[0].durationMs.value_or(0)), 1000.0, 30.0);
    EXPECT_TRUE(openMemoryFiles().isEmpty()) << "the recording's memory file is gone once saved";
    EXPECT_TRUE(scratch().isEmpty()) << scratch().join(u' ').toStdString();

    // Played: decrypted into a memory file, the engine reads it there.
    VoicePlayerController &playing = player();
    playing.toggle(note, saved[0]);
    ASSERT_TRUE(waitUntil([&] { return playing.state() != VoicePlayerState::loading; }, std::chrono::seconds(60)));
    ASSERT_EQ(playing.state(), VoicePlayerState::playing) << playing.problems().value(saved[0].id).toStdString();
    EXPECT_EQ(engine->heard.size(), saved[0].size);
    EXPECT_EQ(openMemoryFiles(), QStringList { engine->path });
    EXPECT_TRUE(scratch().isEmpty()) << scratch().join(u' ').toStdString();
    playing.stop();
    EXPECT_TRUE(openMemoryFiles().isEmpty());

    // Playing when the vault locks: the lock takes the plain copy away.
    playing.toggle(note, saved[0]);
    ASSERT_TRUE(waitUntil([&] { return playing.state() == VoicePlayerState::playing; }, std::chrono::seconds(60)));
    EXPECT_EQ(openMemoryFiles().size(), 1u);
    model->lock();
    EXPECT_TRUE(openMemoryFiles().isEmpty());
    EXPECT_TRUE(scratch().isEmpty()) << scratch().join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(RuntimeFolder, PlainAudio, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool> &tested) { return tested.param ? "Private" : "None"; });

} // namespace
} // namespace pellum::test
