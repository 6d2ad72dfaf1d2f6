#pragma once

// The settings section "Güncellemeler": the two automatic settings, the
// time of the last check, "Şimdi denetle" and the explanation. Nothing at
// all while updates are not configured.

#include "settings/SettingsLook.h"
#include "vault/Date.h"

#include <functional>

class QCheckBox;

namespace pellum {

class AppModel;
class MacUpdater;
class StyledButton;

class UpdatesSection : public SettingsSection {
    Q_OBJECT
public:
    UpdatesSection(MacUpdater &updater, AppModel &app, std::function<Date()> now, QWidget *parent = nullptr);

    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend struct TestAccess;

    MacUpdater &updater_;
    std::function<Date()> now_;
    QCheckBox *checks_;
    QCheckBox *downloads_;
    SettingsRow *lastCheck_;
    StyledButton *check_;
    ToneLabel *explanation_;
};

} // namespace pellum
