#pragma once

// The on-screen keypad of the gate PIN: six dots that show how many digits
// are in, and twelve keys (1-9, an empty place, 0 and delete). It edits the
// text its owner gives it and reports the sixth digit; it never checks a PIN.
// Digit keys and Backspace/Delete on the keyboard work while it has the
// focus; while disabled every key press is consumed and changes nothing.

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace pellum {

class PINPad : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLength = 6;
    // "1" … "9", "" (an empty place), "0", "⌫".
    static const QStringList &keys();
    static QString deleteKey() { return QStringLiteral("\u232B"); }

    explicit PINPad(QWidget *parent = nullptr);

    // The owner clears the text after an entry.
    void setPin(const QString &pin);
    void setPadDisabled(bool disabled);

Q_SIGNALS:
    // The moment the sixth digit arrives.
    void completed(const QString &pin);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend struct AccessTestAccess;

    // The one input operation behind taps and typed keys.
    void press(const QString &key);
    // "<n> / 6 rakam girildi".
    QString dotsText() const;
    // The button of a key label; none for the empty place.
    QAbstractButton *keyButton(const QString &label) const;

    class Dots;
    class Key;

    void updateState();

    QString pin_;
    bool disabled_ = false;
    Dots *dots_ = nullptr;
    QList<Key *> keys_;
};

} // namespace pellum
