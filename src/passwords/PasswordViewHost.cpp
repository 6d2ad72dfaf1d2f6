/*
 * Answers the password views' requests from the application model, the desktop services and a gate
 * context that it owns. The base class derives the gate and the background epoch from
 * gateContext(), so an implementation supplies only that one object. Changes in the model and the
 * gate context are passed on as the host's own signals.
 */
#include "passwords/PasswordViewHost.h"

#include "access/PasswordGateContext.h"
#include "app/model/AppModel.h"
#include "app/model/GateRequest.h"
#include "app/model/PasswordGate.h"
#include "app/model/UIState.h"
#include "platform/Graphemes.h"
#include "platform/desktop/Clipboard.h"
#include "vault/DateTexts.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QTimeZone>

namespace pellum {

PasswordViewHost::~PasswordViewHost() = default;

PasswordGate &PasswordViewHost::gate() const
{
    return gateContext().gate();
}

qint64 PasswordViewHost::backgroundEpoch() const
{
    return gateContext().backgroundEpoch();
}

AppPasswordViewHost::AppPasswordViewHost(AppModel &app, QObject *parent)
    : PasswordViewHost(parent)
    , app_(&app)
    , gate_(std::make_unique<AppGateContext>(app))
{
    connect(&app, &AppModel::vaultChanged, this, &PasswordViewHost::vaultChanged);
    connect(gate_.get(), &PasswordGateContext::backgroundEpochChanged, this, &PasswordViewHost::backgroundEpochChanged);
}

AppPasswordViewHost::~AppPasswordViewHost() = default;

Vault *AppPasswordViewHost::vault() const
{
    // The model is held by a guarded pointer: once it is destroyed there is no vault either.
    return app_ ? app_->vault() : nullptr;
}

PasswordGateContext &AppPasswordViewHost::gateContext() const
{
    return *gate_;
}

Date AppPasswordViewHost::now() const
{
    return Date::now();
}

void AppPasswordViewHost::copy(const QString &text, bool sensitive)
{
    copyToClipboard(text, sensitive);
}

void AppPasswordViewHost::openURL(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

bool AppPasswordViewHost::moveFileToTrash(const QString &path)
{
    return QFile::moveToTrash(path);
}

platform::UserDefaults &AppPasswordViewHost::defaults() const
{
    // A reference can't say "none", so this may be called only while the model lives, unlike
    // vault().
    return app_->defaults();
}

// The body may run long after this returns, so whatever it captures must still be valid then.
void runGated(PasswordViewHost &host, UIState &ui, const QString &reason, std::function<void()> body)
{
    if (host.gate().requirement() == PasswordGate::Requirement::none()) {
        body();
        return;
    }
    GateRequest request;
    request.reason = reason;
    request.action = std::move(body);
    ui.setGateRequest(std::move(request));
}

QString tileInitial(const QString &title)
{
    if (title.isEmpty())
        return {};
    // The first character is found within the first few code units: a
    // title of many megabytes is not segmented as a whole.
    const QString head = title.left(64);
    const std::vector<qsizetype> bounds = platform::graphemeBoundaries(head);
    qsizetype end = head.size();
    // A boundary at 0 is only the start; the first one above it ends the first character. For
    // "izmir" that is 1, giving "i" and then "İ". Without such a boundary the whole head is used.
    for (qsizetype b : bounds)
        if (b > 0) {
            end = b;
            break;
        }
    return turkishLocale().toUpper(head.left(end));
}

QString dayText(Date date)
{
    // The day depends on the system's time zone: 22:30 UTC on 2 March 2025 reads "3 Mart 2025" at
    // UTC+3.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(date.clamped().wholeMilliseconds(), QTimeZone::systemTimeZone());
    return turkishLocale().toString(t.date(), QStringLiteral("d MMMM yyyy"));
}

} // namespace pellum
