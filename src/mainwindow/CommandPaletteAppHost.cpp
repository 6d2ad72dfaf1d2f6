/*
 * Answers the palette's questions and carries out its requests by handing each one to the
 * application model, and passes the model's change signals on as the host's own. It keeps only a
 * reference to the model, so an answer is read afresh at each call. The palette constructor that
 * takes the model is here too: it makes this host and then the controller that works through it.
 */
#include "mainwindow/CommandPaletteAppHost.h"

#include "app/model/AppModel.h"
#include "app/model/PasswordGate.h"
#include "app/model/UIState.h"
#include "app/ui/AppTheme.h"
#include "mainwindow/CommandPalette.h"
#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/CommandPaletteShortcut.h"
#include "mainwindow/CommandTable.h"
#include "vault/LocalStore.h"

namespace pellum {

CommandPaletteAppHost::CommandPaletteAppHost(AppModel &app, QObject *parent)
    : CommandPaletteHost(parent)
    , app_(app)
{
    connect(&app_, &AppModel::vaultChanged, this, &CommandPaletteHost::vaultChanged);
    connect(&app_, &AppModel::accountRevisionChanged, this, &CommandPaletteHost::accountChanged);
    connect(&app_.passwordGate(), &PasswordGate::changed, this, &CommandPaletteHost::gateChanged);
}

Vault *CommandPaletteAppHost::vault() const
{
    return app_.vault();
}

bool CommandPaletteAppHost::passwordsOpen() const
{
    return app_.passwordGate().requirement().kind == PasswordGate::Requirement::Kind::none;
}

void CommandPaletteAppHost::requestAuthentication(const QString &reason, UIState &ui, std::function<void()> action)
{
    app_.passwordGate().requestAuthentication(reason, std::move(action), ui);
}

bool CommandPaletteAppHost::isServerAccount() const
{
    // With no account record the answer is false, as it is for an account in another mode.
    const std::optional<AccountInfo> &account = app_.store().file.account;
    return account && account->mode == AccountInfo::Mode::remote;
}

void CommandPaletteAppHost::lock()
{
    app_.lock(std::nullopt);
}

void CommandPaletteAppHost::startSync()
{
    startSyncNow(app_);
}

bool CommandPaletteAppHost::signedOut() const
{
    return app_.syncStatus().kind == SyncStatus::Kind::signedOut;
}

bool CommandPaletteAppHost::sheetAvailable(FeatureSheets::Sheet sheet) const
{
    return app_.sheets().available(sheet);
}

void CommandPaletteAppHost::setThemePreference(ThemePreference preference)
{
    // Every window follows at once.
    storeThemePreference(app_.defaults(), preference);
}

// ---- The pieces of the palette that need the model --------------------------

QCoro::Task<> syncNowTask(QPointer<AppModel> app)
{
    // A QCoro task starts running at the call and holds its own copy of the pointer, so a model
    // already gone ends it here with no sync started.
    if (!app)
        co_return;
    auto task = app->syncNow();
    co_await task;
}

void startSyncNow(AppModel &app)
{
    // Nothing waits for it; the dropped task runs on to its end.
    auto task = syncNowTask(QPointer<AppModel>(&app));
    Q_UNUSED(task);
}

bool togglePalette(const AppModel &app, UIState &ui)
{
    return togglePalette(app.phase() == AppModel::Phase::unlocked, ui);
}

// The controller keeps a reference to the host, so the host must exist first and go last. Members
// are built in the order the class declares them and destroyed in reverse: ownHost_ has to stay
// declared above controller_.
CommandPalette::CommandPalette(AppModel &app, UIState &ui, QWidget *parent)
    : QWidget(parent)
    , ownHost_(std::make_unique<CommandPaletteAppHost>(app))
    , controller_(std::make_unique<CommandPaletteController>(ui, *ownHost_))
{
    build();
}

} // namespace pellum
