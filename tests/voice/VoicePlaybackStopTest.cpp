// Stopping playback while a recording is still being decrypted, through the
// application model's decryption, the attachment coordinator and its store:
// the decryption stops between two chunks, nothing it wrote stays, no
// problem is shown and the recording plays the next time.
#include "app/model/AppModelTestSupport.h"
#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentTestSupport.h"
#include "attachments/AttachmentsTestAccess.h"
#include "attachments/RealAttachmentStore.h"
#include "voice/VoicePlayerController.h"
#include "voice/VoiceTestAccess.h"
#include "voice/VoiceTestSupport.h"
#include "voice/VoiceViews.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace pellum::test {
namespace {

constexpr qint64 kMiB = 1'048'576;
const QString kRecording = QStringLiteral("5f0e0000-0000-4000-8000-0000000000aa");

// Reads what it is given to play.
class ListeningPlayback final : public VoicePlaybackEngine {
public:
    QByteArray heard;
    bool sounding = false;
    QCoro::Task<double> play(QString path, QString) override
    {
        heard = readAll(path);
        co_return 4.2;
    }
    void resume() override { sounding = true; }
    void pause() override { sounding = false; }
    void stop() override { sounding = false; }
    double currentTime() const override { return 0; }
    void seek(double) override { }
};

class VoicePlaybackStopTest : public AppModelFixture {
protected:
    VoicePlaybackStopTest()
    {
        customize = [this](AppModel::Environment &env) {
            env.features.attachmentSync = realAttachmentStore(storeFolder(), reads);
            env.features.player = [this](const FeatureContext &context) -> std::unique_ptr<VoicePlayerFeature> {
                auto owned = std::make_unique<ListeningPlayback>();
                engine = owned.get();
                VoicePlayerController::Hooks hooks;
                hooks.decrypt = context.decryptAttachmentStoppable;
                hooks.isBlocked = context.playbackBlocked;
                hooks.currentVault = context.currentVault;
                return std::make_unique<VoicePlayerController>(
                    std::move(owned), VoiceTempFiles(), hooks);
            };
        };
        // The store's clean-up after the vault opens removes files that no
        // note lists and that are a day older than the wall clock; the
        // recording below is stored before its note lists it, stamped with
        // the real time, so the wall clock must be the real one too.
        wall = Date::now();
        startLocalVault();
        note = model->vault()->createNote(QStringLiteral("Toplantı"), QStringLiteral("notlar")).id;
    }
    ~VoicePlaybackStopTest() override
    {
        // A read still held is let go so the store's worker can end.
        reads.go.release(1000);
        model.reset();
    }

    QString storeFolder() const { return dir.path() + QStringLiteral("/attachments"); }
    AttachmentCoordinator &coordinator() { return *dynamic_cast<AttachmentCoordinator *>(model->attachmentSync()); }
    VoicePlayerController &player() { return *dynamic_cast<VoicePlayerController *>(model->player()); }

    // A recording sealed into the store and listed on the note.
    AttachmentMeta storeRecording(const QByteArray &plain)
    {
        AttachmentManager &manager = coordinator().manager();
        const qint64 generation = awaitTask(manager.generation());
        awaitTask(manager.storeData(plain, kRecording, model->vault()->dek(), generation));
        AttachmentMeta meta;
        meta.id = kRecording;
        meta.name = QStringLiteral("Ses kaydı 2026-12-16 14.30.m4a");
        meta.mime = QStringLiteral("audio/mp4");
        meta.size = plain.size();
        meta.createdAt = QStringLiteral("2026-12-16T14:30:00Z");
        model->vault()->addAttachment(note, meta);
        return meta;
    }

    HeldReads reads { dir.path() + QStringLiteral("/attachments/") + kRecording, 1 };
    ListeningPlayback *engine = nullptr;
    QString note;
};

TEST_F(VoicePlaybackStopTest, StoppingWhileTheRecordingIsDecryptedStopsTheDecryption)
{
    const QByteArray plain = pattern(4 * kMiB + 11); // five chunks
    const AttachmentMeta meta = storeRecording(plain);
    const QByteArray stored = readAll(coordinator().manager().fileFor(meta.id));
    VoicePlayerController &playing = player();
    VoicePlaybackBar bar(playing, note, meta, true, false, {});
    bar.resize(600, 60);
    bar.show();

    // Pressed play: the store's worker is held after the first chunk.
    QTest::mouseClick(VoiceTestAccess::playButton(bar), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return reads.reached.available() > 0; }, std::chrono::seconds(120)));
    EXPECT_EQ(playing.state(), VoicePlayerState::loading);

    playing.stop();
    reads.go.release();
    // The store's serial worker has ended the decryption before this read.
    awaitTask(AttachmentsTestAccess::index(coordinator().manager()));
    QCoreApplication::processEvents();

    EXPECT_EQ(reads.bytesRead(), 2 * kSealedChunkSize) << "the decryption stopped at the next chunk";
    EXPECT_LT(reads.bytesRead(), stored.size());
    EXPECT_TRUE(openMemoryFiles().isEmpty()) << "no plain copy, whole or partial, remains";
    EXPECT_TRUE(entries(dir.path() + QStringLiteral("/work")).isEmpty());
    EXPECT_EQ(entries(storeFolder()), (QStringList { meta.id, QStringLiteral("index.json") }));
    EXPECT_TRUE(readAll(coordinator().manager().fileFor(meta.id)) == stored);
    EXPECT_EQ(playing.state(), VoicePlayerState::idle);
    EXPECT_TRUE(playing.problems().isEmpty());
    EXPECT_FALSE(bar.findChild<QLabel *>(QStringLiteral("problemText"))->isVisibleTo(&bar))
        << bar.findChild<QLabel *>(QStringLiteral("problemText"))->text().toStdString();
    EXPECT_FALSE(bar.findChild<QLabel *>(QStringLiteral("loadingText"))->isVisibleTo(&bar));
    EXPECT_TRUE(engine->heard.isEmpty());

    // The next press plays it whole.
    QTest::mouseClick(VoiceTestAccess::playButton(bar), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return playing.state() != VoicePlayerState::loading; }, std::chrono::seconds(120)));
    EXPECT_EQ(playing.state(), VoicePlayerState::playing);
    EXPECT_TRUE(engine->heard == plain);
    EXPECT_TRUE(playing.problems().isEmpty());
    EXPECT_EQ(openMemoryFiles().size(), 1);
    EXPECT_TRUE(entries(dir.path() + QStringLiteral("/work")).isEmpty()) << "played from memory, not a work folder";
}

} // namespace
} // namespace pellum::test
