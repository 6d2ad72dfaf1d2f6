#pragma once

// What the password views need of the application: the open vault, the
// password gate with its background epoch, the wall clock of the one-time
// codes, the clipboard, opening a website, moving a file to the trash and
// the stored settings. AppPasswordViewHost answers it from the application
// model; tests give their own. Also the small helpers the views share: the
// gated action, the initial of a tile and the day text of a date.

#include "vault/Date.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace pellum {

class AppModel;
class PasswordGate;
class PasswordGateContext;
class UIState;
class Vault;

namespace platform {
class UserDefaults;
} // namespace platform

class PasswordViewHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~PasswordViewHost() override;

    virtual Vault *vault() const = 0;
    virtual PasswordGateContext &gateContext() const = 0;
    // The wall clock the one-time codes are computed on.
    virtual Date now() const = 0;
    // A sensitive copy is marked for clipboard managers and cleared after
    // 30 seconds unless replaced.
    virtual void copy(const QString &text, bool sensitive) = 0;
    virtual void openURL(const QUrl &url) = 0;
    // Moves a file to the user's trash; false when that failed.
    virtual bool moveFileToTrash(const QString &path) = 0;
    virtual platform::UserDefaults &defaults() const = 0;

    PasswordGate &gate() const;
    qint64 backgroundEpoch() const;

Q_SIGNALS:
    // The vault was opened or closed (or replaced).
    void vaultChanged();
    // The application went to the background or the vault locked.
    void backgroundEpochChanged();
};

class AppPasswordViewHost final : public PasswordViewHost {
    Q_OBJECT

public:
    explicit AppPasswordViewHost(AppModel &app, QObject *parent = nullptr);
    ~AppPasswordViewHost() override;

    Vault *vault() const override;
    PasswordGateContext &gateContext() const override;
    Date now() const override;
    void copy(const QString &text, bool sensitive) override;
    void openURL(const QUrl &url) override;
    bool moveFileToTrash(const QString &path) override;
    platform::UserDefaults &defaults() const override;

private:
    QPointer<AppModel> app_;
    std::unique_ptr<PasswordGateContext> gate_;
};

// Runs the body at once while the gate needs nothing; otherwise places a
// gate request with the reason whose action is the body.
void runGated(PasswordViewHost &host, UIState &ui, const QString &reason, std::function<void()> body);

// The first grapheme of the text, upper-cased the Turkish way ("i" → "İ").
QString tileInitial(const QString &title);
// "3 Mart 2025": the day, the month's full name and the year.
QString dayText(Date date);

} // namespace pellum
