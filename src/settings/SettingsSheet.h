#pragma once

// The frame both settings sheets share: a sheet of a fixed size (within
// the screen) on the surface colour, its scrolling 24-point inset column,
// the title row with its "x" close button (Escape closes too, also
// while an operation runs) and secure password fields. Closing never
// cancels the sheet's operation.

#include "app/ui/Sheet.h"
#include "app/ui/Theme.h"
#include "settings/SettingsLook.h"

#include <QPointer>
#include <QSize>

#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace pellum {

class Callout;
class StyledButton;

class SettingsSheet : public Sheet {
    Q_OBJECT
public:
    SettingsSheet(const QString &title, QSize size, QWidget *parent);
    ~SettingsSheet() override;

protected:
    QVBoxLayout *column() const { return column_; }
    // A password field under its caption, added to the column.
    QLineEdit *addSecureField(const QString &caption, const QString &placeholder);
    Callout *addCallout(const QString &text, PaletteColour tint);
    // Return presses `button` wherever the focus is in the sheet (a field,
    // a check box), when it is enabled; the first field keeps the focus.
    void setConfirmButton(QAbstractButton *button);
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct SettingsTestAccess;

    PaletteLabel *title_ = nullptr;
    StyledButton *close_ = nullptr;
    QVBoxLayout *column_ = nullptr;
    std::vector<QPointer<Callout>> callouts_;
};

// Empties a password field (its undo history too).
void clearSecret(QLineEdit *field);

} // namespace pellum
