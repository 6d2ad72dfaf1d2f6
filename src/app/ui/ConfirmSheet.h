#pragma once

// The application's own confirmation: a window-modal sheet over the window
// that asks, with a title, an optional message and its buttons in a row at
// the bottom. Every button has a role: `cancel` closes without effect,
// `destructive` is drawn in the danger colour, `action` in the accent.
// Escape presses the cancel button; Return presses the default button,
// which is never a destructive one (without another action, Return cancels
// too). A sheet with no cancel button gets "Vazgeç". Any way of closing it
// (a button, Escape, closing the window) emits `finished` exactly once.

#include "app/ui/Sheet.h"
#include "app/ui/Theme.h"

#include <QAbstractButton>
#include <QString>

#include <functional>
#include <vector>

class QLabel;

namespace pellum {

enum class ConfirmRole { action, destructive, cancel };

struct ConfirmButton {
    QString text;
    ConfirmRole role = ConfirmRole::action;
    // Names the button for tests and accessibility lookups.
    QString objectName;
};

class ConfirmSheet final : public Sheet {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;

    ConfirmSheet(const QString &title, const QString &message, std::vector<ConfirmButton> buttons,
        QWidget *parent = nullptr);
    ~ConfirmSheet() override;

    // The buttons in their order (the added "Vazgeç" last).
    const std::vector<QAbstractButton *> &buttons() const { return buttons_; }
    ConfirmRole roleOf(const QAbstractButton *button) const;

    QSize sizeHint() const override;

    // Opens over `parent`'s window.
    void present();

Q_SIGNALS:
    // The pressed button, or null when the sheet was closed without one.
    void finished(QAbstractButton *clicked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    friend struct AppUITestAccess;

    QString title() const;
    QString message() const;

    void press(QAbstractButton *button);

    QLabel *title_ = nullptr;
    QLabel *message_ = nullptr;
    std::vector<QAbstractButton *> buttons_;
    std::vector<ConfirmRole> roles_;
    QAbstractButton *default_ = nullptr;
    QAbstractButton *cancel_ = nullptr;
    QAbstractButton *clicked_ = nullptr;
    bool finished_ = false;
};

// A sheet button of a role, drawn from the palette of its window.
class ConfirmSheetButton final : public QAbstractButton {
    Q_OBJECT

public:
    ConfirmSheetButton(const QString &text, ConfirmRole role, QWidget *parent = nullptr);
    ConfirmRole role() const { return role_; }
    QColor labelColour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct AppUITestAccess;

    QColor fillColour() const;

    ConfirmRole role_;
};

// Opens a sheet over `parent` and runs `onChosen` with the index of the
// pressed button in `buttons` (the added "Vazgeç" or closing without a
// button gives -1). The sheet deletes itself.
ConfirmSheet *askConfirmation(QWidget *parent, const QString &title, const QString &message,
    std::vector<ConfirmButton> buttons, std::function<void(int)> onChosen);

} // namespace pellum
