// The voice views inside the note editor, through the application model's
// registered controllers and the editor's own wiring.
#include "app/model/AppModelTestSupport.h"
#include "app/model/ForegroundMonitor.h"
#include "app/model/UIState.h"
#include "app/ui/ConfirmSheet.h"
#include "notes/FormatToolbar.h"
#include "notes/NoteEditorBinding.h"
#include "notes/NoteEditorView.h"
#include "notes/NotesTestAccess.h"
#include "voice/VoicePlayerController.h"
#include "voice/VoiceRecorderController.h"
#include "voice/VoiceTestAccess.h"
#include "voice/VoiceViews.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace pellum::test {
namespace {

class TapeEngine final : public VoiceRecordingEngine {
public:
    MicrophonePermission permission = MicrophonePermission::authorized;
    bool running = false;
    MicrophonePermission microphonePermission() const override { return permission; }
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return false; }
    void start(const QString &path, double) override
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            throw std::runtime_error("exists");
        file.write("audio");
        running = true;
    }
    double currentTime() const override { return running ? 4 : 0; }
    void stop() override { running = false; }
    std::optional<double> duration(const QString &) const override { return 4.2; }
};

class MemoryStore final : public VoiceRecordingStore {
public:
    int epoch() const override { return 0; }
    QCoro::Task<qint64> store(QString, QString, platform::SecretBytes) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return 5;
    }
    QCoro::Task<void> removeLocal(QString) override { co_return; }
};

class SilentPlayback final : public VoicePlaybackEngine {
public:
    QCoro::Task<double> play(QString, QString) override { co_return 4.2; }
    void resume() override { }
    void pause() override { }
    void stop() override { }
    double currentTime() const override { return 0; }
    void seek(double) override { }
};

class VoiceEditorTest : public AppModelFixture {
protected:
    VoiceEditorTest()
    {
        customize = [this](AppModel::Environment &env) {
            env.features.recorder = [this](const FeatureContext &context) -> std::unique_ptr<VoiceRecorderFeature> {
                auto owned = std::make_unique<TapeEngine>();
                engine = owned.get();
                VoiceRecorderController::Hooks hooks;
                hooks.currentVault = context.currentVault;
                hooks.store = [this] { return &store; };
                auto recorder = std::make_unique<VoiceRecorderController>(
                    std::move(owned), VoiceTempFiles(), hooks);
                recorder->onWillRecord = context.onWillRecord;
                recorder->onNotice = context.onRecorderNotice;
                recorder->onSaved = context.onRecordingSaved;
                return recorder;
            };
            env.features.player = [](const FeatureContext &context) -> std::unique_ptr<VoicePlayerFeature> {
                VoicePlayerController::Hooks hooks;
                hooks.decrypt = context.decryptAttachmentStoppable;
                hooks.isBlocked = context.playbackBlocked;
                hooks.currentVault = context.currentVault;
                return std::make_unique<VoicePlayerController>(
                    std::make_unique<SilentPlayback>(), VoiceTempFiles(), hooks);
            };
        };
        startLocalVault();
        note = model->vault()->createNote(QStringLiteral("Toplantı"), QStringLiteral("notlar")).id;
    }

    std::unique_ptr<NoteEditorView> editor()
    {
        NoteEditorView::Options options;
        options.app = model.get();
        options.ui = &ui;
        auto view = std::make_unique<NoteEditorView>(
            note, true, noteEditorEnvironment(*model, ui, {}), options, model->vault());
        view->resize(1000, 800);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }
    VoiceRecorderController &recorder() { return *dynamic_cast<VoiceRecorderController *>(model->recorder()); }

    UIState ui;
    MemoryStore store;
    TapeEngine *engine = nullptr;
    QString note;
};

TEST_F(VoiceEditorTest, TheRecordingBarTakesTheToolbarsPlaceAndTheRecordingAppearsAsACard)
{
    auto view = editor();
    EXPECT_TRUE(NotesTestAccess::toolbar(view)->isVisible());
    EXPECT_EQ(NotesTestAccess::recordingBar(view), nullptr);
    EXPECT_FALSE(NotesTestAccess::voiceSection(view)->isVisible());

    view->editor().startRecording();
    ASSERT_EQ(recorder().currentPhase(), VoiceRecorderPhase::recording);
    QCoreApplication::processEvents();
    auto *bar = qobject_cast<VoiceRecordingBar *>(NotesTestAccess::recordingBar(view));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(NotesTestAccess::toolbar(view)->isVisible());
    VoiceTestAccess::tick(bar);
    EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("recordingTime"))->text(), QStringLiteral("0:04"));

    QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("finishRecording")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return recorder().currentPhase() == VoiceRecorderPhase::idle; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(NotesTestAccess::toolbar(view)->isVisible());
    EXPECT_EQ(model->voiceNotice(), std::nullopt);
    ASSERT_TRUE(NotesTestAccess::voiceSection(view)->isVisible());
    ASSERT_EQ(NotesTestAccess::voiceBars(view).size(), 1u);
    auto *card = qobject_cast<VoicePlaybackBar *>(NotesTestAccess::voiceBars(view)[0]);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("duration"))->text(), QStringLiteral("0:04"));
    EXPECT_TRUE(VoiceTestAccess::meta(card).name.startsWith(QStringLiteral("Ses kaydı ")));
}

TEST_F(VoiceEditorTest, ARefusedMicrophoneAlertsOnlyThatNotesEditor)
{
    auto view = editor();
    const QString other = model->vault()->createNote(QStringLiteral("Başka"), QStringLiteral("metin")).id;
    NoteEditorView::Options options;
    options.app = model.get();
    options.ui = &ui;
    NoteEditorView otherView(other, true, noteEditorEnvironment(*model, ui, {}), options, model->vault());
    otherView.show();
    engine->permission = MicrophonePermission::denied;
    view->editor().startRecording();
    QCoreApplication::processEvents();
    EXPECT_NE(view->findChild<ConfirmSheet *>(), nullptr);
    EXPECT_EQ(otherView.findChild<ConfirmSheet *>(), nullptr);
    EXPECT_EQ(recorder().deniedOwner(), note);
}

TEST_F(VoiceEditorTest, TheNoticeOfASaveReachesTheModel)
{
    auto view = editor();
    view->editor().startRecording();
    model->scenePhaseChanged(ForegroundPhase::background);
    ASSERT_TRUE(waitUntil([&] { return recorder().currentPhase() == VoiceRecorderPhase::idle; }));
    EXPECT_EQ(model->voiceNotice(), QStringLiteral("Uygulama arka plana geçtiği için kayıt durdu ve nota eklendi."));
    EXPECT_EQ(model->vault()->note(note)->payload.attachments.size(), 1u);
}

} // namespace
} // namespace pellum::test
