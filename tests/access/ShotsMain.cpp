// Renders the onboarding, lock and unreadable-vault screens (and the sheets
// of this folder) in the light and the dark appearance to PNG files:
// pellum-shots-access DIR
#include "GateShots.h"
#include "access/AccessTestAccess.h"
#include "access/LockScreenController.h"
#include "access/LockScreenView.h"
#include "access/MasterPasswordFormOperations.h"
#include "access/MasterPasswordFormView.h"
#include "access/OnboardingView.h"
#include "access/UnreadableVaultView.h"
#include "app/model/AppModel.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/ModelEnvironment.h"
#include "app/ui/AppLook.h"
#include "app/ui/StyledButton.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/ManualClock.h"
#include "support/Shots.h"
#include "sync/AppConfig.h"
#include "vault/LocalStore.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace pellum;

namespace {

// Operations that succeed at once, so a form can be shown in its code step.
class InstantFormOperations final : public MasterPasswordFormOperations {
public:
    QCoro::Task<void> sendSignupCode(QString email) override
    {
        sends.record(email, Date::now());
        co_return;
    }
    QCoro::Task<void> createAccount(QString, QString, std::optional<QString>) override { co_return; }
    QCoro::Task<void> signIn(QString, QString) override { co_return; }
    QCoro::Task<void> createLocalVault(QString) override { co_return; }
    QCoro::Task<void> upgradeToAccount(QString, QString, QString, std::optional<QString>) override { co_return; }
    SignupCodeSends signupCodeSends() const override { return sends; }
    Date now() const override { return Date::now(); }
    bool gateSatisfied() const override { return true; }
    SignupCodeSends sends;
};

// One model per situation, over a vault file that never reaches the disk.
struct ModelSetup {
    platform::InMemoryUserDefaults defaults;
    platform::InMemorySecureStore keychain;
    test::ManualContinuousClock clock;
    QTemporaryDir work;
    LocalStore store { std::nullopt };
    std::unique_ptr<AppModel> model;

    ModelSetup(bool server, bool accountVault, bool biometric)
    {
        if (accountVault) {
            AccountInfo account;
            account.mode = AccountInfo::Mode::remote;
            account.email = QStringLiteral("ayse@example.com");
            account.normEmail = account.email;
            store.file.account = account;
            store.file.wrappedDek = QStringLiteral("v1.shot");
        }
        defaults.setBoolean(QStringLiteral("biometricEnabled"), biometric);
        const AppConfig config
            = server ? AppConfig::fromValue(QStringLiteral("https://sync.example.invalid")) : AppConfig {};
        model = std::make_unique<AppModel>(store, config,
            test::modelEnvironment(
                { .defaults = defaults, .keychain = keychain, .folder = work.path(), .clock = &clock, .named = true }));
    }
};

struct Shot {
    const char *name;
    QSize size;
    // Builds the screen inside `host`; may return a separate window (a sheet)
    // to photograph in place of the host.
    std::function<QWidget *(QWidget &host)> build;
};

void fillCreateForm(MasterPasswordFormView &form)
{
    AccessTestAccess::emailField(form)->setText(QStringLiteral("ayse@example.com"));
    AccessTestAccess::controller(form).setEmail(QStringLiteral("ayse@example.com"));
    AccessTestAccess::passwordField(form)->setText(QStringLiteral("kısa"));
    AccessTestAccess::controller(form).setPassword(QStringLiteral("kısa"));
}

bool render(const QString &dir, const Shot &shot, Appearance appearance)
{
    QWidget host;
    setForcedAppearance(&host, appearance);
    host.resize(shot.size);
    QWidget *sheet = shot.build(host);
    host.show();
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    for (OnboardingPane *pane : host.findChildren<OnboardingPane *>())
        pane->applyAppearanceNow();
    if (sheet) {
        setForcedAppearance(sheet, appearance);
        sheet->show();
    }
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    const QString file = QString::fromLatin1(shot.name)
        + (appearance == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
    const bool saved = test::writeShot(sheet ? *sheet : host, QDir(dir).filePath(file));
    delete sheet;
    return saved;
}

QWidget *fill(QWidget &host, QWidget *screen)
{
    screen->setParent(&host);
    screen->setGeometry(QRect(QPoint(0, 0), host.size()));
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();

    ModelSetup deviceOnly(false, false, false);
    ModelSetup withServer(true, false, false);
    ModelSetup locked(true, true, true);
    // A lock message, as left by an expired session.
    AppModelTestAccess::postNotice(locked.model, QStringLiteral("Oturumun sona erdi. Devam etmek için ana parolanı gir."),
        AppModel::NoticeField::voice);
    ModelSetup lockedPlain(false, false, false);

    const QSize window(900, 820);
    std::vector<Shot> shots = {
        { "onboarding-welcome-device", window,
            [&](QWidget &host) { return fill(host, new OnboardingView(*deviceOnly.model)); } },
        { "onboarding-welcome-server", window,
            [&](QWidget &host) { return fill(host, new OnboardingView(*withServer.model)); } },
        { "onboarding-create", QSize(900, 1000),
            [&](QWidget &host) {
                auto *screen = new OnboardingView(*withServer.model);
                AccessTestAccess::setMode(screen, OnboardingView::Mode::create);
                fillCreateForm(*AccessTestAccess::form(screen));
                return fill(host, screen);
            } },
        { "onboarding-sign-in", window,
            [&](QWidget &host) {
                auto *screen = new OnboardingView(*withServer.model);
                AccessTestAccess::setMode(screen, OnboardingView::Mode::signIn);
                return fill(host, screen);
            } },
        { "onboarding-local", QSize(900, 900),
            [&](QWidget &host) {
                auto *screen = new OnboardingView(*deviceOnly.model);
                AccessTestAccess::setMode(screen, OnboardingView::Mode::local);
                return fill(host, screen);
            } },
        { "onboarding-code-step", window,
            [&](QWidget &host) {
                auto ops = std::make_shared<InstantFormOperations>();
                auto *form = new MasterPasswordFormView(MasterPasswordFormView::Kind::create, ops, nullptr);
                AccessTestAccess::controller(form).setEmail(QStringLiteral("ayse@example.com"));
                AccessTestAccess::controller(form).setPassword(QStringLiteral("uzun bir ana parola"));
                AccessTestAccess::controller(form).setConfirm(QStringLiteral("uzun bir ana parola"));
                AccessTestAccess::controller(form).setAcknowledged(true);
                AccessTestAccess::controller(form).primaryAction();
                AccessTestAccess::controller(form).setCode(QStringLiteral("1234"));
                auto *page = new OnboardingPane(true);
                auto *layout = new QVBoxLayout(page);
                layout->setContentsMargins(240, 48, 240, 48);
                layout->addWidget(form);
                return fill(host, page);
            } },
        { "lock", window, [&](QWidget &host) { return fill(host, new LockScreenView(*lockedPlain.model)); } },
        { "lock-message-biometric", window,
            [&](QWidget &host) { return fill(host, new LockScreenView(*locked.model)); } },
        { "lock-wipe-confirmation", window,
            [&](QWidget &host) -> QWidget * {
                auto *screen = new LockScreenView(*lockedPlain.model);
                fill(host, screen);
                screen->controller().setResetConfirmation(QStringLiteral("SİL"));
                return new LockScreenWipeSheet(screen->controller(), nullptr);
            } },
        { "vault-unreadable", window,
            [&](QWidget &host) { return fill(host, new UnreadableVaultView(*deviceOnly.model)); } },
    };

    bool ok = true;
    for (const Shot &shot : shots) {
        ok = render(dir, shot, Appearance::light) && ok;
        ok = render(dir, shot, Appearance::dark) && ok;
    }
    // The password gate's sheets.
    ok = pellum::test::renderGateShots(dir) && ok;
    return ok ? 0 : 1;
}
