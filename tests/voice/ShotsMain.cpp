// Renders the voice views in the light and the dark appearance to PNG files:
// pellum-shots-voice DIR
//   voice-recording-bar-{light,dark}.png  recording, saving and the compact bar
//   voice-banner-{light,dark}.png         the notice card
//   voice-alert-{light,dark}.png          the microphone alert
//   voice-playback-{light,dark}.png       playback cards: idle, loading, playing, problem
//   voice-convert-<screen>-{light,dark}.png  every screen of the voice-to-note sheet
#include "ai/AIPolish.h"
#include "ai/AnthropicKeyStore.h"
#include "app/ui/AppLook.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/Shots.h"
#include "vault/AttachmentMeta.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"
#include "voice/VoiceConvertController.h"
#include "voice/VoiceConvertSheet.h"
#include "voice/VoicePlayerController.h"
#include "voice/VoiceRecorderController.h"
#include "voice/VoiceTestAccess.h"
#include "voice/VoiceTranscription.h"
#include "voice/VoiceViews.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPainter>
#include <QPromise>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace pellum;

namespace {

class ShotEngine final : public VoiceRecordingEngine {
public:
    MicrophonePermission microphonePermission() const override { return MicrophonePermission::authorized; }
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return true; }
    void start(const QString &path, double) override
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        running = true;
    }
    double currentTime() const override { return running ? 83.4 : 0; }
    void stop() override { running = false; }
    std::optional<double> duration(const QString &) const override { return 2.0; }
    bool running = false;
};

// A store whose writing never ends while the shot is taken.
class HeldStore final : public VoiceRecordingStore {
public:
    explicit HeldStore(std::shared_ptr<QPromise<void>> gate)
        : gate_(std::move(gate))
    { }
    int epoch() const override { return 0; }
    QCoro::Task<qint64> store(QString, QString, platform::SecretBytes) override
    {
        QFuture<void> wait = gate_->future();
        co_await wait;
        co_return 0;
    }
    QCoro::Task<void> removeLocal(QString) override { co_return; }

private:
    std::shared_ptr<QPromise<void>> gate_;
};

class ShotPlayback final : public VoicePlaybackEngine {
public:
    QCoro::Task<double> play(QString, QString) override { co_return 95.0; }
    void resume() override { }
    void pause() override { }
    void stop() override { }
    double currentTime() const override { return 31.0; }
    void seek(double) override { }
};

AttachmentMeta voice(const char *id, std::optional<qint64> ms)
{
    AttachmentMeta meta;
    meta.id = QString::fromLatin1(id);
    meta.name = QStringLiteral("Ses kaydı 2026-03-07 14.05.m4a");
    meta.mime = QStringLiteral("audio/mp4");
    meta.durationMs = ms;
    return meta;
}

QCoro::Task<void> neverDecrypts(std::shared_ptr<QPromise<void>> gate)
{
    QFuture<void> wait = gate->future();
    co_await wait;
}

QCoro::Task<void> writeCopy(QString destination)
{
    QFile file(destination);
    file.open(QIODevice::WriteOnly);
    co_return;
}

struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> localStore;
    std::unique_ptr<Vault> vault;
    QString note;
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
    HeldStore store { gate };
    std::unique_ptr<VoiceRecorderController> recorder;
    std::unique_ptr<VoicePlayerController> player;
    std::unique_ptr<VoicePlayerController> loadingPlayer;

    Rig()
    {
        gate->start();
        localStore = std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json")));
        SymmetricKey key(32);
        for (std::size_t i = 0; i < 32; ++i)
            key.data()[i] = static_cast<std::uint8_t>(i + 1);
        vault = std::make_unique<Vault>(*localStore, key);
        note = vault->createNote(QStringLiteral("Not"), QStringLiteral("metin")).id;
        VoiceRecorderController::Hooks hooks;
        hooks.currentVault = [this] { return vault.get(); };
        hooks.store = [this] { return &store; };
        recorder = std::make_unique<VoiceRecorderController>(
            std::make_unique<ShotEngine>(), VoiceTempFiles(), hooks);
        VoicePlayerController::Hooks playing;
        playing.decrypt = [](QString, QString, QString destination, QString, StopFlag) { return writeCopy(destination); };
        player = std::make_unique<VoicePlayerController>(
            std::make_unique<ShotPlayback>(), VoiceTempFiles(), playing);
        VoicePlayerController::Hooks loading;
        loading.decrypt = [this](QString, QString, QString, QString, StopFlag) { return neverDecrypts(gate); };
        loadingPlayer = std::make_unique<VoicePlayerController>(
            std::make_unique<ShotPlayback>(), VoiceTempFiles(), loading);
    }
    void record()
    {
        auto task = recorder->start(note, VoiceDestination::note(note), {});
        Q_UNUSED(task);
    }
    ~Rig()
    {
        loadingPlayer->stop();
        gate->finish();
        test::settleShot();
    }
};

bool recordingBars(const QString &dir, Appearance appearance, const char *suffix)
{
    Rig rig;
    test::ShotPage page;
    setForcedAppearance(&page, appearance);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    rig.record();
    auto *regular = new VoiceRecordingBar(*rig.recorder, false, &page);
    layout->addWidget(regular, 0, Qt::AlignHCenter);
    auto *compact = new VoiceRecordingBar(*rig.recorder, true, &page);
    layout->addWidget(compact);
    // A second recorder, stopped, shows the saving layout.
    Rig saving;
    saving.record();
    saving.recorder->stopAndSave(VoiceStopReason::userStopped);
    auto *savingBar = new VoiceRecordingBar(*saving.recorder, false, &page);
    layout->addWidget(savingBar, 0, Qt::AlignHCenter);
    page.resize(560, 260);
    page.show();
    test::settleShot();
    VoiceTestAccess::tick(regular);
    VoiceTestAccess::tick(compact);
    bool ok = true;
    ok = test::saveShot(page, dir, QStringLiteral("voice-recording-bar-%1.png").arg(QLatin1String(suffix)));
    return ok;
}

bool banner(const QString &dir, Appearance appearance, const char *suffix)
{
    test::ShotPage page;
    setForcedAppearance(&page, appearance);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 56, 16, 24);
    layout->addWidget(new VoiceNoticeBanner(
                          QStringLiteral("Kayıt kesildi ve nota eklendi."), [] {}, &page),
        0, Qt::AlignHCenter);
    layout->addWidget(
        new VoiceNoticeBanner(
            QStringLiteral("Uygulama arka plana geçtiği için kayıt durdu ve nota eklendi."), [] {}, &page),
        0, Qt::AlignHCenter);
    page.resize(520, 220);
    page.show();
    return test::saveShot(page, dir, QStringLiteral("voice-banner-%1.png").arg(QLatin1String(suffix)));
}

bool alert(const QString &dir, Appearance appearance, const char *suffix)
{
    test::ShotPage page;
    setForcedAppearance(&page, appearance);
    page.resize(520, 300);
    page.show();
    ConfirmSheet sheet(kMicrophoneAlertTitle, microphoneAlertMessage(),
        { ConfirmButton { QStringLiteral("Ayarları aç"), ConfirmRole::action, QString() } }, &page);
    setForcedAppearance(&sheet, appearance);
    sheet.resize(sheet.sizeHint());
    sheet.show();
    return test::saveShot(sheet, dir, QStringLiteral("voice-alert-%1.png").arg(QLatin1String(suffix)));
}

bool playback(const QString &dir, Appearance appearance, const char *suffix)
{
    Rig rig;
    test::ShotPage page;
    setForcedAppearance(&page, appearance);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    const AttachmentMeta idle = voice("11111111-1111-4111-8111-111111111111", 65400);
    const AttachmentMeta unknown = voice("22222222-2222-4222-8222-222222222222", std::nullopt);
    const AttachmentMeta playing = voice("33333333-3333-4333-8333-333333333333", 95000);
    const AttachmentMeta loading = voice("44444444-4444-4444-8444-444444444444", 12000);
    const AttachmentMeta broken = voice("55555555-5555-4555-8555-555555555555", 4000);
    layout->addWidget(new VoicePlaybackBar(*rig.player, QStringLiteral("n"), idle, true, false, {}, &page));
    layout->addWidget(new VoicePlaybackBar(*rig.player, QStringLiteral("n"), unknown, false, false, {}, &page));
    layout->addWidget(new VoicePlaybackBar(*rig.player, QStringLiteral("n"), playing, true, false, {}, &page));
    layout->addWidget(new VoicePlaybackBar(*rig.loadingPlayer, QStringLiteral("n"), loading, true, true, {}, &page));
    layout->addWidget(new VoicePlaybackBar(*rig.player, QStringLiteral("n"), broken, true, true, {}, &page));
    VoiceTestAccess::setProblems(rig.player, { { broken.id, QStringLiteral("Bu ses henüz yüklenmedi") } });
    rig.player->toggle(QStringLiteral("n"), playing);
    rig.loadingPlayer->toggle(QStringLiteral("n"), loading);
    page.resize(560, 380);
    page.show();
    for (int i = 0; i < 20 && rig.player->state() != VoicePlayerState::playing; ++i)
        test::settleShot();
    for (auto *bar : page.findChildren<VoicePlaybackBar *>())
        VoiceTestAccess::tick(bar);
    return test::saveShot(page, dir, QStringLiteral("voice-playback-%1.png").arg(QLatin1String(suffix)));
}

// A conversion that can be offered: a stored key (no request is ever made)
// and an open vault.
struct ConvertRig {
    QTemporaryDir dir;
    platform::InMemorySecureStore secure;
    platform::InMemoryUserDefaults defaults;
    std::unique_ptr<LocalStore> localStore;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<AIPolish> polish;
    std::unique_ptr<VoiceConvertController> controller;

    ConvertRig()
    {
        KeychainAnthropicKeyStore(secure).save(QStringLiteral("sk-ant-shots-0000"));
        localStore = std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json")));
        vault = std::make_unique<Vault>(*localStore, SymmetricKey(std::vector<std::uint8_t>(32, 7)));
        polish = std::make_unique<AIPolish>(
            std::make_unique<KeychainAnthropicKeyStore>(secure), defaults, std::shared_ptr<AnthropicAPI>());
        polish->currentVaultProvider = [this] { return vault.get(); };
        controller = std::make_unique<VoiceConvertController>(
            polish.get(), unavailableVoiceTranscriber(), [this] { return vault.get(); },
            VoiceConvertController::LoadAudio());
    }
};

bool convertSheets(const QString &dir, Appearance appearance, const char *suffix)
{
    ConvertRig rig;
    const QString transcript = QStringLiteral(
        "so for the meeting on thursday we need the budget numbers from last quarter and a short summary of the "
        "customer interviews then we should decide who presents the roadmap and book the big room for two hours "
        "also remind everyone to send their slides by wednesday evening");
    const VoiceNoteDraft draft { QStringLiteral("Perşembe toplantısı"),
        QStringLiteral("- Geçen çeyreğin bütçe rakamları\n- Müşteri görüşmelerinin kısa özeti\n- Yol haritasını kim "
                       "sunacak?\n- Büyük salon iki saatliğine ayrılacak\n\nSlaytlar çarşamba akşamına kadar "
                       "gönderilmeli.") };
    const std::pair<const char *, VoiceConvertStage> screens[] = {
        { "preparing", VoiceConvertStage::of(VoiceConvertStage::Kind::preparing) },
        { "language", VoiceConvertStage::chooseLanguage({ VoiceLanguage::turkish, VoiceLanguage::english }) },
        { "transcribing", VoiceConvertStage::transcribing(0.42) },
        { "consent", VoiceConvertStage::consent(transcript, false) },
        { "consent-warning", VoiceConvertStage::consent(transcript, true) },
        { "sending", VoiceConvertStage::of(VoiceConvertStage::Kind::sending) },
        { "preview", VoiceConvertStage::preview(draft) },
        { "preview-refused", VoiceConvertStage::preview(draft, QStringLiteral("Not kaydedilemedi.")) },
        { "request-failed",
            VoiceConvertStage::requestFailed(QStringLiteral("Bağlantı kurulamadı. İnternet bağlantını kontrol et.")) },
        { "message", VoiceConvertStage::message(QStringLiteral("Bu kayıtta konuşma bulunamadı.")) },
        { "permission", VoiceConvertStage::of(VoiceConvertStage::Kind::permissionDenied) },
    };
    bool ok = true;
    for (const auto &[name, stage] : screens) {
        rig.controller->setStage(stage);
        VoiceConvertSheet sheet(*rig.controller, {});
        setForcedAppearance(&sheet, appearance);
        sheet.show();
        ok = test::saveShot(
                 sheet, dir, QStringLiteral("voice-convert-%1-%2.png").arg(QLatin1String(name), QLatin1String(suffix)))
            && ok;
    }
    // The cards of a note whose recordings can be converted.
    Rig playing;
    test::ShotPage page;
    setForcedAppearance(&page, appearance);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    VoicePlayerController::Hooks hooks;
    hooks.conversion = [&rig] { return rig.controller.get(); };
    VoicePlayerController player(
        std::make_unique<ShotPlayback>(), VoiceTempFiles(), hooks);
    layout->addWidget(new VoicePlaybackBar(
        player, QStringLiteral("n"), voice("66666666-6666-4666-8666-666666666666", 65400), true, false, {}, &page));
    layout->addWidget(new VoicePlaybackBar(
        player, QStringLiteral("n"), voice("77777777-7777-4777-8777-777777777777", 4000), true, true, {}, &page));
    page.resize(560, 200);
    page.show();
    ok = test::saveShot(page, dir, QStringLiteral("voice-convert-bar-%1.png").arg(QLatin1String(suffix))) && ok;
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    // The name the permission text shows.
    QApplication::setApplicationDisplayName(QStringLiteral("Pellum"));
    bool ok = true;
    for (const auto &[appearance, suffix] :
        { std::pair { Appearance::light, "light" }, std::pair { Appearance::dark, "dark" } }) {
        ok = recordingBars(dir, appearance, suffix) && ok;
        ok = banner(dir, appearance, suffix) && ok;
        ok = alert(dir, appearance, suffix) && ok;
        ok = playback(dir, appearance, suffix) && ok;
        ok = convertSheets(dir, appearance, suffix) && ok;
    }
    return ok ? 0 : 1;
}
