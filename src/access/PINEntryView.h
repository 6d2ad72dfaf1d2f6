#pragma once

// Asks for the existing gate PIN on the PIN pad and checks it; a wrong PIN
// shows how many tries are left. Fresh state every time it is created.

#include "app/model/PasswordGate.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace pellum {

class PaletteLabel;
class PINPad;

class PINEntryView : public QWidget {
    Q_OBJECT

public:
    explicit PINEntryView(PasswordGate &gate, QWidget *parent = nullptr);
    ~PINEntryView() override;

Q_SIGNALS:
    // The PIN was accepted.
    void succeeded();

private:
    friend struct AccessTestAccess;

    void verify(const QString &entered);
    void apply(PINCheckResult result);
    void setError(std::optional<QString> error);
    static QCoro::Task<void> check(QPointer<PINEntryView> view, QPointer<PasswordGate> gate, QString pin);

    QPointer<PasswordGate> gate_;
    PINPad *pad_ = nullptr;
    PaletteLabel *errorLabel_ = nullptr;
    bool busy_ = false;
    std::optional<QString> error_;
};

} // namespace pellum
