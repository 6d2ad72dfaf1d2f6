/*
 * Builds the palette's rows as data, each pairing an id, icon, title and optional key with a
 * callback that runs later. Which rows appear and how they read depends on the state at build
 * time: the host's available sheets, the focus mode, the appearance and the kind of account. The
 * callbacks either change the view state or call the host. Imports and exports of passwords and
 * codes first move to the password scope, then ask for authentication where it is needed before
 * their sheet's flag is set.
 */
#include "mainwindow/CommandTable.h"

#include "app/model/GateRequest.h"
#include "app/model/UIState.h"
#include "mainwindow/CommandPaletteHost.h"
#include "mainwindow/SidebarLogic.h"
#include "vault/Vault.h"

#include <exception>

namespace pellum {

namespace {

PaletteCommand command(const char *id, const char *icon, const QString &title, std::optional<QString> shortcut,
    std::function<void()> run)
{
    return PaletteCommand { QString::fromLatin1(id), QString::fromLatin1(icon), title, std::move(shortcut),
        std::move(run) };
}

std::optional<QString> keys(const char *text)
{
    // UTF-8, because the modifier symbols lie outside Latin-1, unlike the ids and icon names that
    // command() reads as Latin-1.
    return QString::fromUtf8(text);
}

// The imports behind the gate: inside the grace window at once, otherwise
// through a gate request that sets the flag after a success.
void gatedFlag(UIState &ui, CommandPaletteHost &host, const QString &reason, void (UIState::*setter)(bool))
{
    // The scope changes before the gate is consulted, so the view state stays on the passwords
    // even when the request is never granted.
    ui.setScope(NoteScope::passwords());
    if (host.passwordsOpen()) {
        (ui.*setter)(true);
        return;
    }
    // The action may run long after this function returns, so it holds a guarded pointer and does
    // nothing once the view state is destroyed.
    QPointer<UIState> view(&ui);
    GateRequest request;
    request.reason = reason;
    request.action = [view, setter] {
        if (view)
            (view.data()->*setter)(true);
    };
    ui.setGateRequest(std::move(request));
}

} // namespace

void createBlankNoteAndOpen(UIState &ui, CommandPaletteHost &host)
{
    // The same note as the sidebar's "Yeni not": it belongs to the list on
    // screen.
    newNote(ui, host.vault());
}

std::vector<PaletteCommand> paletteCommands(UIState &ui, CommandPaletteHost &host, Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    const bool focus = ui.focusMode();
    QPointer<UIState> view(&ui);
    QPointer<CommandPaletteHost> app(&host);
    // Turns a setter into a callback that raises its flag. The inner lambda copies the guarded
    // pointer and the setter, since this helper is gone once the table is returned.
    const auto flag = [view](void (UIState::*setter)(bool)) {
        return [view, setter] {
            if (view)
                (view.data()->*setter)(true);
        };
    };
    const auto scope = [view](NoteScope target) {
        return [view, target] {
            if (view)
                view->setScope(target);
        };
    };

    // A command whose sheet is not part of this build is not listed: it
    // would only set a flag that nothing reads.
    const auto has = [&host](FeatureSheets::Sheet sheet) { return host.sheetAvailable(sheet); };

    std::vector<PaletteCommand> table;
    // Room for the full table, thirteen rows plus sync, so the appends below never reallocate; a
    // row left out just leaves capacity unused.
    table.reserve(14);
    table.push_back(command("new", "edit", QStringLiteral("Yeni not"), keys("⌘N"), [view, app] {
        if (view && app)
            createBlankNoteAndOpen(*view, *app);
    }));
    table.push_back(command(
        "capture", "bolt", QStringLiteral("Hızlı not"), keys("⇧⌘N"), flag(&UIState::setShowQuickCapture)));
    if (has(FeatureSheets::Sheet::pdfImport))
        table.push_back(command("pdf-import", "file-plus", QStringLiteral("PDF'ten not oluştur"), std::nullopt,
            flag(&UIState::setShowPDFImporter)));
    if (has(FeatureSheets::Sheet::wordImport))
        table.push_back(command("word-import", "file-type-doc", QStringLiteral("Word'den not oluştur"), std::nullopt,
            flag(&UIState::setShowWordImporter)));
    if (has(FeatureSheets::Sheet::markdownImport))
        table.push_back(command("markdown-import", "folder-plus",
            QStringLiteral("Markdown klasöründen içe aktar (Apple Notlar)"), std::nullopt,
            flag(&UIState::setShowMarkdownImporter)));
    // The title is fixed when the table is built, but the action reads the focus mode when it
    // runs, so it flips the current state even if that changed in between.
    table.push_back(command("focus", "focus-2",
        focus ? QStringLiteral("Odak modundan çık") : QStringLiteral("Odak moduna gir"), keys("⇧⌘F"), [view] {
            if (view)
                view->setFocusMode(!view->focusMode());
        }));
    // Unlike the focus row, the action uses the captured appearance: a palette drawn dark shows
    // the sun and sets the light preference, whatever the theme is by then.
    table.push_back(command("theme", dark ? "sun" : "moon",
        dark ? QStringLiteral("Açık temaya geç") : QStringLiteral("Koyu temaya geç"), std::nullopt, [app, dark] {
            if (app)
                app->setThemePreference(dark ? ThemePreference::light : ThemePreference::dark);
        }));
    table.push_back(
        command("passwords", "key", QStringLiteral("Parolalara git"), std::nullopt, scope(NoteScope::passwords())));
    if (has(FeatureSheets::Sheet::passwordImport))
        table.push_back(command("import", "inbox", QStringLiteral("Parolaları içe aktar (CSV)"),
            std::nullopt, [view, app] {
            if (view && app)
                gatedFlag(*view, *app, QStringLiteral("CSV içe aktarmak için doğrula."), &UIState::setShowImporter);
        }));
    if (has(FeatureSheets::Sheet::codeImport))
        table.push_back(command("import-otp", "scan", QStringLiteral("Tek kullanımlık kodları içe aktar"),
            std::nullopt, [view, app] {
            if (view && app)
                gatedFlag(
                    *view, *app, QStringLiteral("Kodları içe aktarmak için doğrula."), &UIState::setShowOTPImport);
        }));
    if (has(FeatureSheets::Sheet::passwordExport))
        table.push_back(command("export-passwords", "share", QStringLiteral("Parolaları dışa aktar (CSV)"),
            std::nullopt, [view, app] {
            if (!view || !app)
                return;
            view->setScope(NoteScope::passwords());
            QPointer<UIState> target = view;
            // The export calls for authentication without looking at passwordsOpen() first, as
            // gatedFlag does for the imports. The flag is set only from the callback.
            app->requestAuthentication(QStringLiteral("Parolaları dışa aktarmak için doğrula."), *view, [target] {
                if (target)
                    target->setShowPasswordExport(true);
            });
        }));
    table.push_back(command("trash", "trash", QStringLiteral("Çöp kutusu"), std::nullopt, scope(NoteScope::trash())));
    table.push_back(command("lock", "lock", QStringLiteral("Kasayı kilitle"), keys("⌃⌘L"), [app] {
        if (app)
            app->lock();
    }));
    // The account kind is read once here, so a table built before it changes has to be built again
    // to gain or lose this row.
    if (host.isServerAccount())
        table.push_back(command("sync", "refresh", QStringLiteral("Şimdi senkronize et"),
            keys("⌥⌘S"), [view, app] {
                if (!app)
                    return;
                // After the session ended the settings window is where the
                // user signs in again.
                if (app->signedOut()) {
                    // Only this branch needs the view state; a sync for a signed-in account starts
                    // even when the view is gone.
                    if (view)
                        view->setShowSettings(true);
                    return;
                }
                app->startSync();
            }));
    return table;
}

} // namespace pellum
