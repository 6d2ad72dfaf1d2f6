#pragma once

// The voice-to-note conversion under test: a transcriber the test steers
// (languages, permission, progress from a worker thread, a result held back
// until released), the AI polish against the test server's messages
// endpoint, a vault whose saves can be refused and one note with a voice
// recording.

#include "ai/AIPolish.h"
#include "ai/AnthropicClient.h"
#include "ai/AnthropicKeyStore.h"
#include "platform/BackgroundJob.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/AsyncTest.h"
#include "support/NoPauseClock.h"
#include "support/TestServer.h"
#include "sync/CancellationError.h"
#include "sync/NetworkAccess.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"
#include "voice/VoiceConvertController.h"
#include "voice/VoiceTranscription.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace pellum {

// Readable failure output.
inline void PrintTo(const VoiceConvertStage &stage, std::ostream *out)
{
    *out << "stage " << int(stage.kind) << " progress " << stage.progress << " text \""
         << stage.text.left(80).toStdString() << "\" (" << stage.text.size() << ") incomplete " << stage.mayBeIncomplete
         << " languages " << stage.languages.size();
    if (stage.draft)
        *out << " draft \"" << stage.draft->title.toStdString() << "\" / \"" << stage.draft->body.left(80).toStdString()
             << "\"";
}

} // namespace pellum

namespace pellum::test {

class FakeVoiceTranscriber final : public VoiceTranscriber {
public:
    std::vector<VoiceLanguage> languages { VoiceLanguage::english };
    SpeechPermission permission = SpeechPermission::granted;
    // The answer to a request.
    SpeechPermission answer = SpeechPermission::granted;
    // Reported from a worker thread before the result.
    std::vector<double> progress;
    VoiceTranscript result { QStringLiteral("alışveriş listesi süt al"), false };
    // Thrown in place of the result when set.
    std::function<void()> fail;

    int languageQueries = 0;
    int permissionRequests = 0;
    int runs = 0;
    QByteArray audio;
    QString mime;
    std::optional<VoiceLanguage> language;
    VoiceStopFlag stop;

    // The next results wait until release().
    void hold()
    {
        gate_ = std::make_shared<QPromise<void>>();
        gate_->start();
    }
    void release()
    {
        if (gate_) {
            gate_->finish();
            gate_.reset();
        }
    }
    ~FakeVoiceTranscriber() override
    {
        release();
        pool_.waitForDone();
    }

    QCoro::Task<SpeechPermission> speechPermission() override { co_return permission; }
    QCoro::Task<SpeechPermission> requestPermission() override
    {
        ++permissionRequests;
        co_return answer;
    }
    QCoro::Task<std::vector<VoiceLanguage>> supportedVoiceLanguages() override
    {
        ++languageQueries;
        // A copy: QCoro moves from what co_return names.
        std::vector<VoiceLanguage> offered = languages;
        co_return offered;
    }
    QCoro::Task<VoiceTranscript> transcribe(QByteArray bytes, QString type, VoiceLanguage spoken,
        std::function<void(double)> report, VoiceStopFlag flag) override
    {
        ++runs;
        audio = bytes;
        mime = type;
        language = spoken;
        stop = flag;
        const std::vector<double> steps = progress;
        auto reporting = platform::runJob(&pool_, [steps, report] {
            for (const double step : steps)
                report(step);
        });
        co_await reporting;
        if (const std::shared_ptr<QPromise<void>> gate = gate_) {
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        if (flag && flag->load())
            throw CancellationError();
        if (fail)
            fail();
        VoiceTranscript made = result;
        co_return made;
    }

private:
    std::shared_ptr<QPromise<void>> gate_;
    QThreadPool pool_;
};

// Saves fail on demand, after the temporary file was written.
class RefusingVaultFiles final : public VaultFileSystem {
public:
    bool refuse = false;

protected:
    void renameFile(const QByteArray &from, const QByteArray &to) override
    {
        if (refuse)
            throw FileSystemError("rename", 28);
        VaultFileSystem::renameFile(from, to);
    }
};

inline const QString kConvertKey = QStringLiteral("sk-ant-voice-key-1234");

class VoiceConvertFixture : public ::testing::Test {
public:
    VoiceConvertFixture()
    {
        server.addAnthropicKey(kConvertKey.toStdString());
        KeychainAnthropicKeyStore(secure).save(kConvertKey);
        store = std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json")), files);
        vault = std::make_unique<Vault>(*store, SymmetricKey(std::vector<std::uint8_t>(32, 0x42)));
        polish = std::make_unique<AIPolish>(std::make_unique<KeychainAnthropicKeyStore>(secure), defaults, client);
        polish->currentVaultProvider = [this] { return locked ? nullptr : vault.get(); };
        source = vault->createNote(QStringLiteral("Toplantı"), QStringLiteral("Notlar"), QStringLiteral("İş")).id;
        meta.id = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd");
        meta.name = QStringLiteral("Ses kaydı 2026-03-07 14.05.m4a");
        meta.mime = QStringLiteral("audio/mp4");
        meta.size = 5;
        vault->addAttachment(source, meta);
        controller = std::make_unique<VoiceConvertController>(
            polish.get(), transcriber, [this] { return locked ? nullptr : vault.get(); },
            [this](AttachmentMeta asked) { return load(std::move(asked)); });
    }
    ~VoiceConvertFixture() override
    {
        transcriber->release();
        controller.reset();
    }

    QCoro::Task<QByteArray> load(AttachmentMeta asked)
    {
        ++loads;
        loadedMeta = asked;
        if (loadFails)
            loadFails();
        co_return QByteArray("audio");
    }

    bool waitFor(VoiceConvertStage::Kind kind)
    {
        return test::waitUntil([&] { return controller->stage().kind == kind; });
    }
    // Begins and waits for the consent screen.
    void reachConsent()
    {
        controller->begin(source, meta);
        ASSERT_TRUE(waitFor(VoiceConvertStage::Kind::consent)) << int(controller->stage().kind);
    }
    // Sends the transcript and waits for the proposed note.
    void reachPreview()
    {
        reachConsent();
        controller->send();
        ASSERT_TRUE(waitFor(VoiceConvertStage::Kind::preview)) << controller->stage().text.toStdString();
    }
    std::size_t requestsSent() const { return server.count("POST", "/v1/messages"); }
    std::size_t noteCount() const { return vault->notes().size(); }

    QTemporaryDir dir;
    test::TestServer server;
    NoPauseClock clock;
    std::shared_ptr<AnthropicClient> client = std::make_shared<AnthropicClient>(
        QUrl(QString::fromStdString(server.baseURL())), sharedNetworkAccessManager(), clock);
    platform::InMemorySecureStore secure;
    platform::InMemoryUserDefaults defaults;
    RefusingVaultFiles files;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<AIPolish> polish;
    std::shared_ptr<FakeVoiceTranscriber> transcriber = std::make_shared<FakeVoiceTranscriber>();
    std::unique_ptr<VoiceConvertController> controller;
    QString source;
    AttachmentMeta meta;
    bool locked = false;
    int loads = 0;
    std::optional<AttachmentMeta> loadedMeta;
    std::function<void()> loadFails;
};

} // namespace pellum::test
