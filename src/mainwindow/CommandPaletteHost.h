#pragma once

// What the command palette needs of the running application besides the view
// state: the open vault, the password gate, the account kind and the few
// operations its commands start. The application's implementation wraps the
// application model; tests give their own. Main thread only.

#include "app/model/FeatureSheets.h"
#include "app/ui/Theme.h"

#include <QObject>
#include <QString>

#include <functional>

namespace pellum {

class UIState;
class Vault;

class CommandPaletteHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The open vault, or none while locked.
    virtual Vault *vault() const = 0;
    // True only while touching passwords needs nothing more (a PIN is set up
    // and the last gate success lies inside its grace window).
    virtual bool passwordsOpen() const = 0;
    // Closes the grace window and always asks: places a new gate request with
    // the reason into the view state; the action runs after a success.
    virtual void requestAuthentication(const QString &reason, UIState &ui, std::function<void()> action) = 0;
    // The vault file's account record is a server account.
    virtual bool isServerAccount() const = 0;
    // Locks the open vault without a message.
    virtual void lock() = 0;
    // Starts one sync with the server; nothing waits for it.
    virtual void startSync() = 0;
    // The server session has ended: syncing needs signing in again first.
    virtual bool signedOut() const { return false; }
    // The model has the sheet's factory (its command has something to open).
    virtual bool sheetAvailable(FeatureSheets::Sheet sheet) const = 0;
    // Stores the "theme" setting (the windows follow it).
    virtual void setThemePreference(ThemePreference preference) = 0;

Q_SIGNALS:
    // The open vault appeared, went away or was replaced.
    void vaultChanged();
    // What the password gate needs may have changed.
    void gateChanged();
    // The account record changed.
    void accountChanged();
};

} // namespace pellum
