/*
 * Drives real gate sheets into five states and saves each as a picture. Every picture gets its own
 * GateRig, window and sheet, so no stored PIN, attempt count or error carries over to the next.
 * The state comes from two hooks: one fills the store and the authenticator before the gate is
 * built, the other acts on the sheet once it is shown.
 */
#pragma once

// The password-gate sheets for the screenshots program: the PIN entry after a
// wrong PIN, the biometric choice, the PIN setup, the master-password check
// after a lock-out and the unreadable-records notice, each in the light and
// the dark appearance. renderGateShots(dir) writes gate-<state>-light.png and
// gate-<state>-dark.png and returns whether every file was written.

#include "GateViewTestSupport.h"
#include "access/AccessTestAccess.h"
#include "access/GateSheet.h"
#include "access/PINEntryView.h"
#include "access/PasswordGateView.h"
#include "app/ui/StyledButton.h"
#include "support/Shots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <functional>

namespace pellum::test {

// prepare runs before rig.start(), so the gate is built over the finished store. afterShow may be
// empty; it is for states that need typing.
inline bool renderGateShot(const QString &dir, const char *name, Appearance appearance,
    const std::function<void(GateRig &)> &prepare, const std::function<void(GateSheet &)> &afterShow = {})
{
    GateRig rig;
    prepare(rig);
    rig.start();
    rig.context->background = true; // no prompt opens by itself
    QWidget window;
    // Set on the window before the sheet is created as its child, so the sheet is built under the
    // chosen appearance.
    setForcedAppearance(&window, appearance);
    window.resize(900, 700);
    bool saved = false;
    {
        GateSheet sheet(*rig.context, QStringLiteral("Parolayı göstermek için doğrula."), &window);
        sheet.setWindowModality(Qt::NonModal);
        sheet.show();
        // A few rounds of the event loop let layout and posted events settle before the sheet is
        // touched or drawn.
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
        if (afterShow) {
            afterShow(sheet);
            for (int i = 0; i < 4; ++i)
                QApplication::processEvents();
        }
        // The content may have changed since the sheet was shown, so its size is fitted again
        // before the picture is taken.
        sheet.adjustSize();
        // For example "pin-entry" in the dark appearance becomes gate-pin-entry-dark.png.
        const QString file = QStringLiteral("gate-") + QString::fromLatin1(name)
            + (appearance == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        saved = writeShot(sheet, QDir(dir).filePath(file));
    }
    // The sheet is gone by now; what it left in the event queue runs while the window and the rig
    // still exist.
    QApplication::processEvents();
    return saved;
}

inline bool renderGateShots(const QString &dir)
{
    const auto withPIN = [](GateRig &rig) { rig.store.putPIN(QStringLiteral("135791")); };
    struct Shot {
        const char *name;
        std::function<void(GateRig &)> prepare;
        std::function<void(GateSheet &)> afterShow;
    };
    const std::vector<Shot> shots = {
        { "pin-entry", withPIN,
            [](GateSheet &sheet) {
                auto *entry = AccessTestAccess::contentWidget(AccessTestAccess::gateView(sheet))->findChild<PINEntryView *>();
                if (!entry)
                    return;
                // Not the stored PIN, so the entry shows its error and empties the pad.
                typePIN(AccessTestAccess::pad(entry), QStringLiteral("246802"));
                // The digits below must wait for that. Typed onto a full pad they would be a
                // seventh and an eighth digit and be ignored; now they fill two of the six places.
                waitUntil([entry] { return !AccessTestAccess::busy(entry); });
                typePIN(AccessTestAccess::pad(entry), QStringLiteral("13"));
            } },
        { "biometric",
            [withPIN](GateRig &rig) {
                withPIN(rig);
                // Biometrics are offered, but the rig's background flag keeps the prompt closed,
                // so the choice itself is in the picture.
                rig.biometrics.available = true;
            },
            {} },
        { "pin-setup", [](GateRig &) {}, {} },
        { "master-password",
            [withPIN](GateRig &rig) {
                withPIN(rig);
                // Five wrong attempts are the limit, so the gate asks for the master password even
                // though a PIN is stored.
                rig.store.put(gatekeys::pinAttempts, "5");
            },
            {} },
        { "unavailable",
            [withPIN](GateRig &rig) {
                withPIN(rig);
                rig.store.failReads(gatekeys::pinRecord);
            },
            {} },
    };
    bool ok = true;
    // The call stands before "&& ok", so one failed file does not stop the others. Five states in
    // two appearances make ten files.
    for (const Shot &shot : shots)
        for (Appearance appearance : { Appearance::light, Appearance::dark })
            ok = renderGateShot(dir, shot.name, appearance, shot.prepare, shot.afterShow) && ok;
    return ok;
}

} // namespace pellum::test
