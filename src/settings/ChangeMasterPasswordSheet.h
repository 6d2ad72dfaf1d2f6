#pragma once

// The sheet that replaces the master password of the open vault: the
// current password, the new one twice and the acknowledgement that a
// forgotten master password is lost. Passwords go to the model exactly as
// typed; lengths count user-perceived characters and the repetition
// matches after NFC. The change runs in a task that outlives the sheet: a
// success still calls onDone when the sheet was closed meanwhile.

#include "app/ui/ProgressSpinner.h"
#include "settings/SettingsSheet.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;

namespace pellum {

class AppModel;
class StyledButton;
class PaletteLabel;

// The line shown while typing, or none.
std::optional<QString> changePasswordValidationMessage(const QString &next, const QString &confirm);
// Whether the input may be sent.
bool changePasswordCanSubmit(
    bool busy, const QString &current, const QString &next, const QString &confirm, bool acknowledged);

class ChangeMasterPasswordSheet : public SettingsSheet {
    Q_OBJECT
public:
    static constexpr QSize kSize { 460, 620 };

    ChangeMasterPasswordSheet(AppModel &app, std::function<void()> onDone, QWidget *parent = nullptr);
    ~ChangeMasterPasswordSheet() override;

    QLineEdit *currentField() const { return current_; }
    QLineEdit *newField() const { return next_; }
    QLineEdit *confirmField() const { return confirm_; }
    QCheckBox *acknowledgement() const { return acknowledged_; }

    const std::optional<QString> &error() const { return error_; }
    bool canSubmit() const;
    // The main button and Return in the repetition field.
    void submit();

private:
    friend struct SettingsTestAccess;

    ButtonSpinner &spinner() const { return *spinner_; }

    struct Task;
    void render();
    void finishedSuccessfully(const std::function<void()> &onDone);
    void finished(std::optional<QString> error);

    AppModel &app_;
    std::function<void()> onDone_;
    QLineEdit *current_;
    QLineEdit *next_;
    QLineEdit *confirm_;
    QCheckBox *acknowledged_ = nullptr;
    PaletteLabel *message_ = nullptr;
    StyledButton *submit_ = nullptr;
    std::unique_ptr<ButtonSpinner> spinner_;
    bool busy_ = false;
    std::optional<QString> error_;
};

} // namespace pellum
