#pragma once

// The live one-time code of an entry: the caption, the code split in two
// halves, a countdown ring of the seconds left and a copy button that hands
// the code on screen to its owner. It ticks on the whole seconds of the
// host's wall clock and recomputes everything from that clock on every tick,
// so a suspend or a clock jump shows the right code at the next tick.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace pellum {

class PasswordViewHost;
class StyledButton;
struct TOTP;

// "123 456": a code of six or more characters split after its first half.
QString displayCode(const QString &code);
// "Kod 1 2 3 4 5 6".
QString spokenCode(const QString &code);

class TOTPRow : public QWidget {
    Q_OBJECT

public:
    TOTPRow(PasswordViewHost &host, const TOTP &totp, std::function<void(const QString &code)> copy,
        QWidget *parent = nullptr);
    ~TOTPRow() override;

    // Recomputes from the clock now (also what every tick does).
    void refresh();

    int secondsLeft() const { return secondsLeft_; }
    // True within the last five seconds of a period.
    bool expiring() const { return secondsLeft_ <= 5; }
    // The share of the period left, 0 to 1, as the ring draws it.
    double arcFraction() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct PasswordsTestAccess;

    // Milliseconds until the next tick.
    int nextTickIn() const;

    void schedule();
    void applyColours();

    PasswordViewHost &host_;
    std::unique_ptr<TOTP> totp_;
    std::function<void(const QString &)> copyAction_;
    QString code_;
    int secondsLeft_ = 0;
    QLabel *caption_ = nullptr;
    QLabel *codeLabel_ = nullptr;
    QWidget *ring_ = nullptr;
    StyledButton *copy_ = nullptr;
    QTimer *timer_ = nullptr;
};

} // namespace pellum
