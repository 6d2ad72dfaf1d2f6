// Renders the AI polish screens to PNG files in the light and the dark
// appearance: the polish dialog's five stages (consent, working, error,
// nothing to change, the diff) and the AI key section without a key, with a
// stored and shared key, and with a problem:
//   pellum-shots-ai DIR

#include "ai/AIErrors.h"
#include "ai/AIKeySection.h"
#include "ai/AIPolish.h"
#include "ai/AITestAccess.h"
#include "ai/AnthropicClient.h"
#include "ai/AnthropicKeyStore.h"
#include "ai/PolishDialog.h"
#include "ai/WordDiff.h"
#include "app/model/UIState.h"
#include "app/ui/AppLook.h"
#include "app/ui/StyledButton.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/ManualClock.h"
#include "support/Shots.h"
#include "sync/SharedKeyAPI.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QPainter>
#include <QPromise>
#include <QVBoxLayout>

#include <cstdio>

using namespace pellum;

namespace {

// The screens never reach the service or the server.
class NoService final : public AnthropicAPI {
public:
    QCoro::Task<void> testKey(QString, AICancel) override { throw AnthropicError(AnthropicError::Kind::unavailable); }
    QCoro::Task<QString> polish(QString, QString, AICancel) override
    {
        throw AnthropicError(AnthropicError::Kind::unavailable);
    }
    QCoro::Task<VoiceNoteDraft> tidyTranscript(QString, QString, AICancel) override
    {
        throw AnthropicError(AnthropicError::Kind::unavailable);
    }
};

class NoServer final : public SharedKeyAPI {
public:
    QCoro::Task<std::vector<RemoteItem>> settingItems() override { throw std::runtime_error("no server"); }
    QCoro::Task<PushResponse> push(PushRequest) override { throw std::runtime_error("no server"); }
};

QCoro::Task<QString> neverEnding(std::shared_ptr<QPromise<void>> promise)
{
    QFuture<void> wait = promise->future();
    co_await wait;
    co_return QString();
}

// The section on a page of the settings window's background.
class SectionPage final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Palette::of(appearanceOf(this)).panel);
    }
};

} // namespace

int main(int argc, char **argv)
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    int failures = 0;

    const QString note = QStringLiteral(
        "## Haftalık plan\n\nPazartesi sabahi toplantı var, sunumu önceden gözden geçir.\n\n- [ ] Raporu gönder\n"
        "- [ ] Ayşe'yi ara");
    const QString corrected = QStringLiteral(
        "## Haftalık plan\n\nPazartesi sabahı toplantı var; sunumu önceden gözden geçir.\n\n- [ ] Raporu gönder\n"
        "- [ ] Ayşe'yi ara.");
    const auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    PolishDialog::PolishOperation never = [promise](QString, AICancel) { return neverEnding(promise); };

    test::ManualContinuousClock clock;
    UIState ui(&clock);
    platform::InMemorySecureStore secure;
    platform::InMemoryUserDefaults defaults;
    LocalStore store { std::nullopt };
    Vault vault(store, platform::SecretBytes(std::vector<std::uint8_t>(32, 9)));
    auto server = std::make_shared<NoServer>();

    for (const bool dark : { false, true }) {
        {
            PolishDialog dialog(note, never, {});
            failures += !test::saveWindowShot(dialog, dir, QStringLiteral("ai-polish-confirm"), dark);
            AITestAccess::start(dialog);
            failures += !test::saveWindowShot(dialog, dir, QStringLiteral("ai-polish-working"), dark);
            dialog.finishWithError(AnthropicError(AnthropicError::Kind::rateLimited).description());
            failures += !test::saveWindowShot(dialog, dir, QStringLiteral("ai-polish-error"), dark);
            dialog.finishWithCorrection(note, wordDiff(note, note));
            failures += !test::saveWindowShot(dialog, dir, QStringLiteral("ai-polish-nothing"), dark);
            dialog.finishWithCorrection(corrected, wordDiff(note, corrected));
            failures += !test::saveWindowShot(dialog, dir, QStringLiteral("ai-polish-diff"), dark);
            dialog.close();
        }
        {
            secure.erase(QStringLiteral("ai.anthropic"));
            AIPolish polish(
                std::make_unique<KeychainAnthropicKeyStore>(secure), defaults, std::make_shared<NoService>());
            polish.currentVaultProvider = [&vault] { return &vault; };
            polish.sharedKeyAPI = [server]() -> std::shared_ptr<SharedKeyAPI> { return server; };
            SectionPage page;
            page.resize(520, 420);
            auto *layout = new QVBoxLayout(&page);
            layout->setContentsMargins(24, 24, 24, 24);
            auto *section = new AIKeySection(polish, ui, QStringLiteral("Pellum"), &page);
            layout->addWidget(section);
            layout->addStretch(1);
            page.show();
            failures += !test::saveWindowShot(page, dir, QStringLiteral("ai-key-empty"), dark);
            section->finishSave(false, AIKeyFormatError().description());
            failures += !test::saveWindowShot(page, dir, QStringLiteral("ai-key-problem"), dark);
            KeychainAnthropicKeyStore(secure).save(QStringLiteral("sk-ant-api03-shot-7Qx4"));
            polish.storeSharedFlag(true);
            polish.refreshKeyHint();
            section->finishOperation(std::nullopt);
            failures += !test::saveWindowShot(page, dir, QStringLiteral("ai-key-stored"), dark);
            polish.storeSharedFlag(false);
        }
    }
    promise->finish();
    return failures == 0 ? 0 : 1;
}
