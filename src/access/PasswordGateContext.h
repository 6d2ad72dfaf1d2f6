#pragma once

// What the gate views need of the application: the gate, the master-password
// check, whether a biometric prompt may open now (the application is in the
// foreground and no sticky note has the focus), the background epoch and
// whether the vault is open. AppGateContext answers it from the application
// model; tests give their own.

#include "app/model/PasswordGate.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace pellum {

class AppModel;

class PasswordGateContext : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~PasswordGateContext() override;

    virtual PasswordGate &gate() const = 0;
    virtual bool isInBackground() const = 0;
    virtual bool stickerHasFocus() const = 0;
    virtual qint64 backgroundEpoch() const = 0;
    virtual bool isUnlocked() const = 0;
    // True only when the password opens the open vault, false when it does
    // not. Throws when it cannot be checked now (the server that must judge
    // it cannot be reached, a damaged key): the error carries the text.
    virtual QCoro::Task<bool> verifyMasterPassword(QString password) = 0;

    bool isPromptForeground() const { return !isInBackground() && !stickerHasFocus(); }

Q_SIGNALS:
    // isInBackground or stickerHasFocus changed.
    void foregroundChanged();
    void backgroundEpochChanged();
    void phaseChanged();
};

class AppGateContext final : public PasswordGateContext {
    Q_OBJECT

public:
    explicit AppGateContext(AppModel &app, QObject *parent = nullptr);

    PasswordGate &gate() const override;
    bool isInBackground() const override;
    bool stickerHasFocus() const override;
    qint64 backgroundEpoch() const override;
    bool isUnlocked() const override;
    QCoro::Task<bool> verifyMasterPassword(QString password) override;

private:
    static QCoro::Task<bool> verify(QPointer<AppModel> app, QString password);

    QPointer<AppModel> app_;
};

} // namespace pellum
