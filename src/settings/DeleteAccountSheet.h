#pragma once

// The sheet that deletes, after the master password, the vault of this
// device (a local vault) or the whole account with its data on the server
// (an account vault). The deletion runs in a task that outlives the sheet;
// a success ends in onboarding.

#include "app/ui/ProgressSpinner.h"
#include "settings/SettingsSheet.h"

#include <QString>

#include <memory>
#include <optional>

class QLineEdit;

namespace pellum {

class AppModel;
class SettingsRow;
class StyledButton;
class PaletteLabel;

class DeleteAccountSheet : public SettingsSheet {
    Q_OBJECT
public:
    static constexpr QSize kSize { 460, 460 };

    explicit DeleteAccountSheet(AppModel &app, QWidget *parent = nullptr);
    ~DeleteAccountSheet() override;

    ButtonSpinner &spinner() const { return *spinner_; }
    const std::optional<QString> &error() const { return errorText_; }

private:
    friend struct SettingsTestAccess;

    // No account record, or one whose mode is not remote.
    bool isLocalVault() const;
    // The delete button and Return in the password field.
    void submit();

    struct Task;
    void render();
    void succeeded();
    void failed(QString error);

    AppModel &app_;
    Callout *notice_ = nullptr;
    SettingsRow *account_ = nullptr;
    QLineEdit *password_ = nullptr;
    PaletteLabel *error_ = nullptr;
    StyledButton *delete_ = nullptr;
    std::unique_ptr<ButtonSpinner> spinner_;
    bool busy_ = false;
    std::optional<QString> errorText_;
};

} // namespace pellum
