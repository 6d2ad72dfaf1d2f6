#pragma once

// The palette's host for the running application: the application model's
// vault, password gate, account record, lock and sync, and the theme setting
// in the model's defaults.

#include "mainwindow/CommandPaletteHost.h"

namespace pellum {

class AppModel;

class CommandPaletteAppHost final : public CommandPaletteHost {
    Q_OBJECT

public:
    // The model must outlive the host.
    explicit CommandPaletteAppHost(AppModel &app, QObject *parent = nullptr);

    Vault *vault() const override;
    bool passwordsOpen() const override;
    void requestAuthentication(const QString &reason, UIState &ui, std::function<void()> action) override;
    bool isServerAccount() const override;
    void lock() override;
    void startSync() override;
    bool signedOut() const override;
    bool sheetAvailable(FeatureSheets::Sheet sheet) const override;
    void setThemePreference(ThemePreference preference) override;

private:
    AppModel &app_;
};

} // namespace pellum
