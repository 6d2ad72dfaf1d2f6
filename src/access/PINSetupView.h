#pragma once

// Creates the gate PIN: the PIN twice on the pad, checked against the PIN
// rules, then stored through the gate. Fresh state every time it is created.

#include "app/model/PasswordGate.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace pellum {

class GateBusyIndicator;
class PaletteLabel;
class PINPad;

class PINSetupView : public QWidget {
    Q_OBJECT

public:
    explicit PINSetupView(PasswordGate &gate, QWidget *parent = nullptr);
    ~PINSetupView() override;

    static QString firstInstruction();
    static QString repeatInstruction() { return QStringLiteral("PIN'i tekrar gir."); }

Q_SIGNALS:
    // The new PIN is stored.
    void done();

private:
    friend struct AccessTestAccess;

    QString instruction() const;

    void complete(const QString &entered);
    void finish(std::optional<std::optional<QString>> failure);
    void setError(std::optional<QString> error);
    void setBusy(bool busy);
    void showInstruction();
    static QCoro::Task<void> store(QPointer<PINSetupView> view, QPointer<PasswordGate> gate, QString pin);

    QPointer<PasswordGate> gate_;
    PaletteLabel *instruction_ = nullptr;
    PINPad *pad_ = nullptr;
    PaletteLabel *errorLabel_ = nullptr;
    GateBusyIndicator *progress_ = nullptr;
    std::optional<QString> first_;
    std::optional<QString> error_;
    bool busy_ = false;
};

} // namespace pellum
