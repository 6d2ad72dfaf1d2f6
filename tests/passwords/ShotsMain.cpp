// Renders the password views to PNG files in the light and the dark
// appearance: the list (grouped, flat, selecting) with its header and bar,
// the detail page (masked, revealed, to review, missing, a code about to
// expire), the form (new, edit, error), the merge steps and the CSV result:
//   pellum-shots-passwords DIR

#include "access/PasswordGateContext.h"
#include "app/model/PasswordGate.h"
#include "app/model/PasswordGateBiometrics.h"
#include "app/model/UIState.h"
#include "app/ui/AppLook.h"
#include "app/ui/StyledButton.h"
#include "passwords/PasswordDetailView.h"
#include "passwords/PasswordEditView.h"
#include "passwords/PasswordListBody.h"
#include "passwords/PasswordListHeader.h"
#include "passwords/PasswordListState.h"
#include "passwords/PasswordMergeSheet.h"
#include "passwords/PasswordSelectionActions.h"
#include "passwords/PasswordSheets.h"
#include "passwords/PassedGateFakes.h"
#include "passwords/PasswordViewHost.h"
#include "passwords/PasswordsTestAccess.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/Shots.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

using namespace pellum;

namespace {

// A fixed key, so each run starts from the same one. The bytes climb from 5 in steps of 7: 5, 12,
// 19 and so on up to 5 + 7 * 31 = 222, which still fits a byte, so the cast cuts nothing off.
SymmetricKey shotKey()
{
    SymmetricKey key(32);
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(5 + 7 * i);
    return key;
}

// The texts are read as UTF-8 because some hold Turkish letters, such as "GitHub iş". Both dates
// get the same value; the review flag, the code address and the notes keep their defaults until
// the caller sets them.
PasswordPayload payload(const char *title, const char *url, const char *user, const char *password, Date when)
{
    PasswordPayload p;
    p.title = QString::fromUtf8(title);
    p.url = QString::fromUtf8(url);
    p.username = QString::fromUtf8(user);
    p.password = QString::fromUtf8(password);
    p.createdAt = p.modifiedAt = when;
    return p;
}

// Runs a pending gate request as a passed gate would.
void pass(UIState &ui)
{
    if (ui.gateRequest()) {
        // Copied and cleared before it runs. Clearing destroys the stored request, so a reference
        // to it would dangle, and an action that sets a new request would lose it if the clearing
        // came afterwards.
        GateRequest r = *ui.gateRequest();
        ui.setGateRequest(std::nullopt);
        r.action();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the first widget: Qt needs an application object by then, and main
    // creates none itself.
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    // Counts the shots that could not be saved. A failed shot does not stop the run, so the
    // remaining pictures are still written.
    int failures = 0;

    // Declared before the store whose file lies in it, so the folder is removed only after the
    // store and the vault are gone.
    QTemporaryDir work;
    LocalStore store(work.path() + QStringLiteral("/vault.json"));
    const Date now = Date::fromSecondsSince1970(1'700'000'000.0);
    // The vault's clock reads this variable by reference. Changing it changes the time the vault
    // sees for the next entry, and it has to outlive the vault.
    Date stamp = now;
    Vault vault(store, shotKey(), [&stamp] { return stamp; });
    platform::InMemorySecureStore secrets;
    PasswordGate gate([] { return QDateTime::currentDateTimeUtc(); }, secrets, PlatformGateBiometrics::shared());
    test::PassedGateContext gateContext(gate);
    // The host's clock starts 16 seconds into a 30-second code window: that window began at
    // 1'700'000'010, which leaves 14 seconds on the code.
    test::QuietPasswordHost host(vault, gateContext, Date::fromSecondsSince1970(1'700'000'026.0));
    UIState ui;

    const QString github = vault.addPassword(payload("GitHub", "https://github.com", "ayse", "kedi-42", now)).id;
    PasswordPayload work2 = payload("GitHub iş", "github.com/login", "ayse@firma.com.tr", "x", now);
    work2.needsReview = true;
    // Stamped a minute before the first, so that the merge's choices come in
    // one order (records of one date are ordered by their random ids).
    stamp = Date::fromSecondsSince1970(1'699'999'940.0);
    const QString review = vault.addPassword(work2).id;
    stamp = now;
    PasswordPayload bank = payload("Banka", "https://www.banka.com.tr", "", "1234", now);
    bank.otpauth = QStringLiteral("otpauth://totp/Banka:ayse?secret=JBFHX9CSUMMI2IFV&issuer=Banka");
    bank.notes = QStringLiteral("Müşteri numarası kartın arkasında.");
    const QString bankID = vault.addPassword(bank).id;
    // Two rows for the edges of the list: this one has an address but no title, the next a title
    // but no address, and that title begins with the Turkish dotless ı.
    vault.addPassword(payload("", "https://posta.example.com", "ayse", "p", now));
    vault.addPassword(payload("ıhlamur kafe", "", "misafir", "wifi", now));

    // The windows are built anew for each appearance, while the vault, the host and the UIState
    // serve both passes.
    for (const bool dark : { false, true }) {
        // Never shown itself. The forms, the merge sheet and the result view get its address, and
        // they are declared in inner blocks so that they are gone before it is.
        QWidget owner;
        setForcedAppearance(&owner, dark ? Appearance::dark : Appearance::light);
        {
            QWidget column;
            column.resize(380, 640);
            auto *layout = new QVBoxLayout(&column);
            // The list and the selection bar are given this one state, so a selection set on it is
            // common to both.
            PasswordListState state;
            layout->addWidget(new PasswordListHeader(host, ui, false, &column));
            auto *body = new PasswordListBody(host, ui, state, &column);
            layout->addWidget(body, 1);
            auto *bar = new PasswordSelectionActions(host, ui, state, &column);
            layout->addWidget(bar);
            ui.setSelectedPasswordID(github);
            column.show();
            failures += !test::saveWindowShot(column, dir, QStringLiteral("passwords-list-grouped"), dark);
            body->setBySite(false);
            failures += !test::saveWindowShot(column, dir, QStringLiteral("passwords-list-flat"), dark);
            // Back to grouping before the next shot, so the selecting picture shows the grouped
            // list.
            body->setBySite(true);
            PasswordSelection s;
            s.active = true;
            s.ids = { github, review };
            state.setSelection(s);
            failures += !test::saveWindowShot(column, dir, QStringLiteral("passwords-list-selecting"), dark);
        }
        {
            // "yok" is no id in the vault, which is what brings up the missing page.
            const std::pair<QString, const char *> pages[] = { { bankID, "passwords-detail-masked" },
                { review, "passwords-detail-review" }, { QStringLiteral("yok"), "passwords-detail-missing" } };
            for (const auto &[id, name] : pages) {
                PasswordDetailView page(host, ui, id);
                page.resize(720, 820);
                page.show();
                failures += !test::saveWindowShot(page, dir, QString::fromUtf8(name), dark);
            }
            // The window that began at 1'700'000'010 ends at 1'700'000'040. The clock is moved
            // before the page is built, so the page finds the new time from its first reading.
            host.clock = Date::fromSecondsSince1970(1'700'000'036.0); // 4 seconds left
            PasswordDetailView page(host, ui, bankID);
            page.resize(720, 820);
            page.show();
            PasswordsTestAccess::toggleReveal(page);
            pass(ui);
            failures += !test::saveWindowShot(page, dir, QStringLiteral("passwords-detail-revealed-danger-code"), dark);
        }
        {
            PasswordFormSession fresh;
            fresh.open(std::nullopt, now);
            // The draft is dereferenced here, so open has to run first. The session is declared
            // before the form and so outlives it.
            PasswordEditView form(host, ui, *fresh.draft, {}, &owner);
            form.resize(520, 640);
            form.show();
            failures += !test::saveWindowShot(form, dir, QStringLiteral("passwords-form-new"), dark);
            PasswordFormSession edit;
            edit.open(vault.password(bankID), now);
            PasswordEditView editing(host, ui, *edit.draft, {}, &owner);
            editing.resize(520, 640);
            editing.show();
            failures += !test::saveWindowShot(editing, dir, QStringLiteral("passwords-form-edit"), dark);
            PasswordsTestAccess::codeField(editing)->setText(QStringLiteral("KISA"));
            // QLineEdit's setText does not emit textEdited, which stands for typing by the user.
            // It is emitted by hand so that the form reacts as if the text had been typed.
            Q_EMIT PasswordsTestAccess::codeField(editing)->textEdited(QStringLiteral("KISA"));
            PasswordsTestAccess::save(editing);
            failures += !test::saveWindowShot(editing, dir, QStringLiteral("passwords-form-error"), dark);
            editing.closeByOwner();
        }
        {
            PasswordMergeSheet merge(host, { github, review }, {}, &owner);
            merge.show();
            int step = 0;
            // The local step numbers the files from 1, the sheet's own counts from 0. With three
            // steps, the sheet is at 0, 1 and 2 while step1 to step3 are saved, and 2 + 1 >= 3
            // ends the loop. goForward is not called on the last step, and the loop relies on it
            // to advance on the others.
            while (true) {
                failures
                    += !test::saveWindowShot(merge, dir, QStringLiteral("passwords-merge-step%1").arg(++step), dark);
                if (PasswordsTestAccess::step(merge) + 1 >= PasswordsTestAccess::stepCount(merge))
                    break;
                PasswordsTestAccess::goForward(merge);
            }
        }
        {
            ImportOutcome outcome;
            outcome.result.source = PasswordPayload::Source::google;
            outcome.result.rows = 120;
            // The figures add up as in a real import: 112 added, 6 existing and 2 to review make
            // the 120 rows. The invalid code stands outside that sum.
            outcome.result.added = 112;
            outcome.result.existing = 6;
            outcome.result.needsReview = 2;
            outcome.result.invalidCodes = 1;
            ImportResultView result(host, outcome, &owner);
            result.show();
            failures += !test::saveWindowShot(result, dir, QStringLiteral("passwords-csv-result"), dark);
        }
    }
    return failures == 0 ? 0 : 1;
}
