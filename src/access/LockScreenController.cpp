/*
 * Runs the lock screen's actions as coroutines and keeps the state the screen draws. An action
 * such as unlock() starts a task in LockScreenTasks and returns; the Task handle is dropped, since
 * a QCoro task runs on without it. The tasks share ownership of the operations but hold the
 * controller only through a QPointer, which they test after waiting and before writing results.
 * Results land in the controller's fields and reach the view through changed(). Wiping takes two
 * calls in order: openWipeConfirmation(), then confirmWipe() once the typed word matches.
 */
#include "access/LockScreenController.h"

#include "access/LockScreenOperations.h"
#include "access/OnboardingErrorText.h"
#include "platform/AssignIfChanged.h"
#include "platform/Keychain.h"
#include "platform/SecretText.h"
#include "platform/Settled.h"
#include "platform/UnicodeText.h"

#include <QPointer>

#include <unicode/ustring.h>

#include <vector>

namespace pellum {

namespace {

// Lower-casing under the Turkish rules: I → ı, İ → i.
QString turkishLowercased(const QString &text)
{
    if (text.isEmpty())
        return text;
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    // Lower-casing can change the length, so the 8 extra units are only a first guess: an input of
    // 3 units gets a buffer of 11.
    std::vector<UChar> buffer(static_cast<std::size_t>(length) + 8);
    UErrorCode status = U_ZERO_ERROR;
    int32_t written
        = u_strToLower(buffer.data(), static_cast<int32_t>(buffer.size()), source, length, "tr", &status);
    // On overflow ICU returns the length it needs, and the second call gets exactly that. This
    // leaves no room for a terminator, which ICU reports as a warning and not as a failure; the
    // result is built from its length, so none is needed.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<std::size_t>(written));
        status = U_ZERO_ERROR;
        written = u_strToLower(buffer.data(), static_cast<int32_t>(buffer.size()), source, length, "tr", &status);
    }
    if (U_FAILURE(status))
        return text.toLower();
    return QString(reinterpret_cast<const QChar *>(buffer.data()), written);
}

// The error must not be null, since it is rethrown to learn its type; biometric() returns before
// this call when there is no failure.
bool isCancelledPrompt(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const platform::KeychainError &e) {
        return e.kind() == platform::KeychainError::Kind::cancelled;
    } catch (...) {
        // Only a question of kind: the caller still holds the failure and
        // shows its text.
        return false;
    }
}

} // namespace

bool isDeleteConfirmation(const QString &text)
{
    // " SİL " is trimmed and becomes "sil", while "SIL" with the undotted capital becomes "sıl",
    // so either capital passes.
    const QString word = turkishLowercased(platform::trimmedWhiteSpace(text));
    return word == QStringLiteral("sil") || word == QStringLiteral("sıl");
}

QString biometricButtonText(platform::BiometryKind kind)
{
    QString name;
    switch (kind) {
    case platform::BiometryKind::face:
        name = QStringLiteral("Yüz tanıma");
        break;
    case platform::BiometryKind::fingerprint:
        name = QStringLiteral("Parmak izi");
        break;
    case platform::BiometryKind::iris:
        name = QStringLiteral("İris tanıma");
        break;
    case platform::BiometryKind::none:
        name = QStringLiteral("Biyometrik kilit");
        break;
    }
    return name + QStringLiteral(" ile aç");
}

QString biometricButtonSymbol(platform::BiometryKind kind)
{
    switch (kind) {
    case platform::BiometryKind::face:
        return QStringLiteral("face-id");
    case platform::BiometryKind::fingerprint:
        return QStringLiteral("fingerprint");
    case platform::BiometryKind::iris:
        return QStringLiteral("eye-check");
    case platform::BiometryKind::none:
        break;
    }
    return QStringLiteral("lock-open");
}

QString lockScreenSubtitle(bool remoteAccount, const QString &email)
{
    if (remoteAccount)
        return email;
    return QStringLiteral("Hesapsız kasa · yalnızca bu cihaz");
}

struct LockScreenTasks {
    using Screen = LockScreenController;

    static QCoro::Task<void> unlock(
        QPointer<Screen> screen, std::shared_ptr<LockScreenOperations> operations, QString password)
    {
        // The failure comes back as a value instead of being thrown, so the task's password is
        // dealt with on both paths, and before the early return for a screen that is gone.
        const platform::Settled<void> unlocked
            = co_await platform::settled([&] { return operations->unlock(password); });
        const std::exception_ptr failure = unlocked.error;
        if (failure) {
            // The typed text stays, so the user can correct it: this copy
            // only lets go of it.
            platform::wipeText(password);
        } else {
            // The unlock is over and nothing needs the password any more:
            // its characters are overwritten for every holder (the field's
            // text among them), not only let go.
            platform::wipeSharedText(password);
        }
        if (!screen)
            co_return;
        if (failure) {
            screen->setError(userMessageOr(failure, QStringLiteral("Ana parola hatalı.")));
        } else if (!screen->password_.isEmpty()) {
            // setPassword() is not blocked while busy, so the field may hold another text than the
            // one sent. The screen's copy is therefore handled apart from the task's.
            platform::wipeSharedText(screen->password_);
            Q_EMIT screen->changed();
        }
        // Tested again because setError() and changed() run slots, which may have destroyed the
        // screen.
        if (screen)
            screen->setBusy(false);
    }

    static QCoro::Task<void> biometric(QPointer<Screen> screen, std::shared_ptr<LockScreenOperations> operations)
    {
        const platform::Settled<void> unlocked
            = co_await platform::settled([&] { return operations->unlockWithBiometrics(); });
        const std::exception_ptr failure = unlocked.error;
        if (!screen || !failure)
            co_return;
        // A prompt the user dismissed is not shown as an error: the line under the field stays as
        // it was and the focus goes to the password.
        if (isCancelledPrompt(failure)) {
            Q_EMIT screen->focusPasswordRequested();
            co_return;
        }
        // An empty text counts as no message. Passing nullopt on to setError() then also removes
        // an older error.
        std::optional<QString> message = userMessageOf(failure);
        if (message && message->isEmpty())
            message.reset();
        screen->setError(std::move(message));
    }

    static QCoro::Task<void> openWipe(QPointer<Screen> screen, std::shared_ptr<LockScreenOperations> operations)
    {
        QString warning;
        try {
            auto task = operations->dataLossWarning();
            warning = co_await task;
        } catch (...) {
            // The warning never fails; an empty one still lets the user
            // confirm with the typed word.
        }
        if (!screen)
            co_return;
        // All three fields are set before the one changed(), because the view opens its sheet on
        // seeing confirmReset_ and fills it from the other two.
        screen->resetWarning_ = warning;
        screen->resetConfirmation_.clear();
        screen->confirmReset_ = true;
        Q_EMIT screen->changed();
    }

    static QCoro::Task<void> wipe(QPointer<Screen> screen, std::shared_ptr<LockScreenOperations> operations)
    {
        // Each step reports no error; one that fails anyway does not keep
        // the device from being reset.
        try {
            auto halt = operations->haltAttachments();
            co_await halt;
        } catch (...) {
            // Harmless: the reset below removes the attachment store anyway.
        }
        // Logging out has to come before the reset, while the session token still exists.
        if (operations->hasServerClient()) {
            try {
                auto logOut = operations->logOut();
                co_await logOut;
            } catch (...) {
                // Harmless: the session token goes with the reset below; the
                // server's session simply expires.
            }
        }
        bool reset = true;
        try {
            auto resetting = operations->resetDevice();
            co_await resetting;
        } catch (...) {
            reset = false;
        }
        if (screen) {
            // Cleared whether or not the reset worked, so a failed wipe can be tried again.
            screen->wiping_ = false;
            // A reset that failed leaves the vault as it was: say so.
            if (!reset)
                screen->setError(QStringLiteral("Silinemedi."));
            Q_EMIT screen->changed();
        }
    }
};

LockScreenController::LockScreenController(std::shared_ptr<LockScreenOperations> operations, QObject *parent)
    : QObject(parent)
    , operations_(std::move(operations))
{ }

LockScreenController::~LockScreenController()
{
    platform::wipeText(password_);
}

void LockScreenController::setPassword(const QString &password)
{
    if (password == password_)
        return;
    // The replaced text is wiped where this holds it last.
    platform::wipeText(password_);
    password_ = password;
    Q_EMIT changed();
}

QString LockScreenController::unlockLabel() const
{
    return busy_ ? QStringLiteral("Açılıyor…") : QStringLiteral("Kilidi aç");
}

void LockScreenController::setBusy(bool value)
{
    assignIfChanged(busy_, value, this, &LockScreenController::changed);
}

void LockScreenController::setError(std::optional<QString> value)
{
    assignIfChanged(error_, std::move(value), this, &LockScreenController::changed);
}

void LockScreenController::unlock()
{
    if (!canUnlock())
        return;
    // busy_ is raised before the task starts. canUnlock() is false from here on, so a second press
    // of Return starts no second unlock.
    setBusy(true);
    setError(std::nullopt);
    auto task = LockScreenTasks::unlock(QPointer<LockScreenController>(this), operations_, password_);
    Q_UNUSED(task);
}

void LockScreenController::unlockWithBiometrics()
{
    auto task = LockScreenTasks::biometric(QPointer<LockScreenController>(this), operations_);
    Q_UNUSED(task);
}

void LockScreenController::appeared(bool biometricEnabled, bool hasLockMessage, bool foreground)
{
    Q_EMIT focusPasswordRequested();
    if (!biometricEnabled || hasLockMessage)
        return;
    // If the screen appears in the background, pending becomes true and foregroundChanged(true)
    // starts the prompt later. If it appears in the foreground, pending becomes false and the
    // prompt starts at once.
    assignIfChanged(biometricPrompt_.pending, !foreground, this, &LockScreenController::changed);
    if (foreground)
        unlockWithBiometrics();
}

void LockScreenController::foregroundChanged(bool foreground)
{
    if (!foreground || !biometricPrompt_.pending)
        return;
    // Cleared before the prompt starts, so leaving the foreground and coming back does not prompt
    // a second time.
    biometricPrompt_.pending = false;
    Q_EMIT changed();
    unlockWithBiometrics();
}

void LockScreenController::openWipeConfirmation()
{
    auto task = LockScreenTasks::openWipe(QPointer<LockScreenController>(this), operations_);
    Q_UNUSED(task);
}

void LockScreenController::setResetConfirmation(const QString &text)
{
    assignIfChanged(resetConfirmation_, text, this, &LockScreenController::changed);
}

void LockScreenController::cancelWipe()
{
    // The view closes its sheet when this flag falls, and that close can call back here; the early
    // return ends the circle.
    if (!confirmReset_)
        return;
    confirmReset_ = false;
    Q_EMIT changed();
}

void LockScreenController::confirmWipe()
{
    // The word is checked here too, so the rule holds for a caller that did not check it first.
    // wiping_ refuses a second wipe until the first has ended.
    if (!confirmReset_ || !canConfirmWipe() || wiping_)
        return;
    confirmReset_ = false;
    wiping_ = true;
    Q_EMIT changed();
    auto task = LockScreenTasks::wipe(QPointer<LockScreenController>(this), operations_);
    Q_UNUSED(task);
}

} // namespace pellum
