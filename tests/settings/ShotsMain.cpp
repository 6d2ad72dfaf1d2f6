// Renders the settings screens over a real application model and the
// loopback server: pellum-shots-settings DIR
//   settings-form-local-{light,dark}.png          a device-only vault
//   settings-form-account-{light,dark}.png        an account with sync rows and damaged items
//   settings-change-{message,busy}-{light,dark}.png
//   settings-delete-{message,busy}-{light,dark}.png
#include "SettingsTestSupport.h"

#include "app/ui/AppLook.h"
#include "platform/UserDefaults.h"
#include "settings/ChangeMasterPasswordSheet.h"
#include "settings/DeleteAccountSheet.h"
#include "settings/SettingsTestAccess.h"
#include "settings/SettingsView.h"
#include "support/Shots.h"

#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QScrollArea>

#include <cstdio>
#include <memory>

using namespace pellum;
using namespace pellum::test;

namespace {

// Borrows the settings test fixture for its model, store and key derivation, but main drives it by
// hand. No test runner is involved, so the fixture's SetUp and TearDown are not called.
class Shots : public SettingsFixture {
public:
    // GoogleTest declares TestBody pure virtual; this empty override is what lets main create a
    // Shots object.
    void TestBody() override { }

    bool run(const QString &out)
    {
        // Combined with &=, which does not short-circuit: after a failed shot the remaining
        // screens are still rendered, and the result stays false.
        bool ok = true;
        for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
            ok &= localForm(appearance, out);
            ok &= accountForm(appearance, out);
            ok &= changeSheet(appearance, out);
            ok &= deleteSheet(appearance, out);
        }
        return ok;
    }

private:
    // The whole form, as tall as its content.
    bool form(SettingsView &view, Appearance appearance, const QString &out, const QString &name)
    {
        setForcedAppearance(&view, appearance);
        view.resize(520, 620);
        view.show();
        settle();
        QWidget *content = view.findChild<QScrollArea *>(QStringLiteral("settingsForm"))->widget();
        // The first pass at 520 x 620 gives the content a real width before its height is asked
        // for. The view then takes the larger value: a hint of 900 gives 900, a hint of 400 keeps
        // 620.
        const int height = std::max(620, content->sizeHint().height());
        view.resize(520, height);
        settle();
        return saveShot(view, appearance, out, name);
    }

    bool localForm(Appearance appearance, const QString &out)
    {
        // One Shots object serves all eight calls, so each screen first starts a vault of its own
        // rather than drawing what the screen before left.
        startLocalVault();
        SettingsView view(*model, ui);
        return form(view, appearance, out, QStringLiteral("settings-form-local"));
    }

    bool accountForm(Appearance appearance, const QString &out)
    {
        startAccountVault(QStringLiteral("ada@example.org"), QStringLiteral("hesap parolası"));
        for (int i = 0; i < 3; ++i)
            model->vault()->createNote(QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"));
        awaitTask(model->syncNow());
        // Created after the awaited sync, so it is the one note that sync did not carry; the three
        // above it were there in time.
        model->vault()->createNote(QStringLiteral("Bekleyen"), QStringLiteral("gövde"));
        int spoiled = 0;
        for (std::size_t i = 0; i < store->file.items.size(); ++i) {
            StoredItem &item = store->file.items[i];
            if (item.kind == QStringLiteral("note") && spoiled < 2) {
                item.payload = "v1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
                ++spoiled;
            }
        }
        // The loop changed the store directly, past the vault, so the vault has to read it again
        // before the form is built.
        model->vault()->reload();
        SettingsEnvironment env;
        // Puts the view's clock 120 seconds after the last sync, so a sync that ended at 10:00:00
        // is seen at 10:02:00 whatever time the run took. Without a sync time it counts from wall.
        env.now = [this] { return model->lastSyncAt().value_or(wall).addingSeconds(120); };
        SettingsView view(*model, ui, env);
        return form(view, appearance, out, QStringLiteral("settings-form-account"));
    }

    bool changeSheet(Appearance appearance, const QString &out)
    {
        startLocalVault();
        ShotPage page;
        page.resize(520, 620);
        setForcedAppearance(&page, appearance);
        page.show();
        bool ok = true;
        {
            ChangeMasterPasswordSheet sheet(*model, {}, &page);
            type(sheet.currentField(), QStringLiteral("yerel parola"));
            type(sheet.newField(), QStringLiteral("yeni parola 1"));
            type(sheet.confirmField(), QStringLiteral("yeni parola 2"));
            ok &= saveShot(sheet, appearance, out, QStringLiteral("settings-change-message"));
        }
        {
            ChangeMasterPasswordSheet sheet(*model, {}, &page);
            type(sheet.currentField(), QStringLiteral("yerel parola"));
            type(sheet.newField(), QStringLiteral("yeni parola 1"));
            type(sheet.confirmField(), QStringLiteral("yeni parola 1"));
            sheet.acknowledgement()->setChecked(true);
            sheet.show();
            settle();
            // The key derivation is held before submit(), so the sheet is still busy when the
            // picture is taken. In the other order it could already be done.
            kdf->hold();
            sheet.submit();
            ok &= saveShot(sheet, appearance, out, QStringLiteral("settings-change-busy"));
            kdf->release();
            // The sheet is destroyed at the end of this scope, so the change is let run to its end
            // first.
            waitUntil([&] { return !SettingsTestAccess::isBusy(sheet); });
        }
        return ok;
    }

    bool deleteSheet(Appearance appearance, const QString &out)
    {
        startAccountVault(QStringLiteral("Ada@Example.org"), QStringLiteral("hesap parolası"));
        ShotPage page;
        page.resize(520, 620);
        setForcedAppearance(&page, appearance);
        page.show();
        bool ok = true;
        {
            DeleteAccountSheet sheet(*model, &page);
            sheet.show();
            // Not the password the account was started with, so the attempt ends in a message. The
            // picture waits for isBusy to turn false, as the message follows the answer.
            type(SettingsTestAccess::passwordField(sheet), QStringLiteral("yanlış"));
            SettingsTestAccess::submit(sheet);
            waitUntil([&] { return !SettingsTestAccess::isBusy(sheet); });
            ok &= saveShot(sheet, appearance, out, QStringLiteral("settings-delete-message"));
        }
        {
            DeleteAccountSheet sheet(*model, &page);
            sheet.show();
            settle();
            // Again the wrong password: once the derivation is released below, this attempt too
            // ends without deleting the account.
            type(SettingsTestAccess::passwordField(sheet), QStringLiteral("yanlış"));
            kdf->hold();
            SettingsTestAccess::submit(sheet);
            ok &= saveShot(sheet, appearance, out, QStringLiteral("settings-delete-busy"));
            kdf->release();
            waitUntil([&] { return !SettingsTestAccess::isBusy(sheet); });
        }
        return ok;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    bool ok = false;
    {
        Shots shots;
        ok = shots.run(dir);
    }
    return ok ? 0 : 1;
}
