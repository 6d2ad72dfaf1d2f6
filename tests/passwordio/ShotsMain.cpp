// Renders the sheets of this folder to PNG files in the light and the dark
// appearance: the one-time-code import (choosing, the preview with its four
// labels, the summary of a multi-part export with the trash offer) and the
// password export (the Google layout, busy, finished):
//   pellum-shots-passwordio DIR

#include "access/PasswordGateContext.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/GateRecordStore.h"
#include "app/model/PINRecord.h"
#include "app/model/PasswordGate.h"
#include "app/model/PasswordGateBiometrics.h"
#include "app/ui/AppLook.h"
#include "app/ui/StyledButton.h"
#include "passwordio/OTPImportSheet.h"
#include "passwordio/PasswordExportSheet.h"
#include "passwordio/PasswordIOTestAccess.h"
#include "passwords/PassedGateFakes.h"
#include "passwords/PasswordViewHost.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/Shots.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPromise>
#include <QTemporaryDir>

#include <cstdio>

using namespace pellum;

namespace {

// A fixed key, so nothing random enters the run. The largest byte is 9 + 5 * 31 = 164, so the cast
// loses nothing.
SymmetricKey shotKey()
{
    SymmetricKey key(32);
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(9 + 5 * i);
    return key;
}

// Runs the event loop until the condition holds, for ten seconds at the longest. It does not
// report a timeout: the caller carries on and the picture shows whatever state was reached.
template <typename Condition> void settle(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && !timer.hasExpired(10'000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// An empty `otpauth` makes an entry without a code, which the import preview needs as well as
// entries with one.
PasswordPayload payload(const char *title, const char *user, const char *otpauth = "")
{
    PasswordPayload p;
    p.title = QString::fromUtf8(title);
    p.username = QString::fromUtf8(user);
    p.password = QStringLiteral("parola");
    p.otpauth = QString::fromUtf8(otpauth);
    return p;
}

// A check that never ends: the busy state stays on screen.
QCoro::Task<PasswordCSV> neverEnding(std::shared_ptr<QPromise<int>> promise)
{
    // The promise is taken by value, so the coroutine keeps it alive while suspended. The wait
    // ends when main() finishes the promise after the last picture of the round.
    QFuture<int> wait = promise->future();
    co_await wait;
    co_return PasswordCSV();
}

// Both parameters are taken by value because a coroutine copies them into its own frame; a
// reference could outlive the caller's data.
QCoro::Task<PasswordCSV> builtAtOnce(std::vector<PasswordPayload> payloads, PasswordCSVFormat format)
{
    co_return PasswordCSV::build(payloads, format);
}

} // namespace

// Sets up one vault and one passed gate, then goes through the sheets twice, light and dark,
// saving a picture at each chosen state. The exit code is 1 if a picture could not be saved, so a
// script can tell.
int main(int argc, char **argv)
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    int failures = 0;

    // Declared before the store, the vault and the sheets, so the folder is removed after they are
    // gone.
    QTemporaryDir work;
    LocalStore store(work.path() + QStringLiteral("/vault.json"));
    // A fixed clock for the vault and the host, so the dates of the entries do not change from run
    // to run. The gate below uses the real time instead.
    const Date now = Date::fromSecondsSince1970(1'700'000'000.0);
    Vault vault(store, shotKey(), [now] { return now; });
    // A PIN is set and was just typed: the import starts without the gate.
    platform::InMemorySecureStore secrets;
    const QByteArray pin = makePINRecord(QStringLiteral("135790"), 64).encode();
    secrets.store(platform::SecretBytes(std::span<const std::uint8_t>(
                      reinterpret_cast<const std::uint8_t *>(pin.constData()), std::size_t(pin.size()))),
        GateRecordStore::account(gatekeys::pinRecord), platform::KeychainProtection::whileUnlocked);
    PasswordGate gate([] { return QDateTime::currentDateTimeUtc(); }, secrets, PlatformGateBiometrics::shared());
    // The order counts: the PIN record is in the store before the gate is refreshed, and the gate
    // is marked as passed after that.
    gate.refresh();
    AppModelTestAccess::markAuthenticated(gate);
    test::PassedGateContext gateContext(gate);
    test::QuietPasswordHost host(vault, gateContext, Date::fromSecondsSince1970(1'700'000'000.0));

    // Chosen to meet the codes below in different ways: GitHub already has the very same code,
    // Banka has none, the two Posta entries cannot be told apart by title and user, and Figma has
    // a code that no line refers to.
    vault.addPassword(payload("GitHub", "ada", "otpauth://totp/GitHub:ada?secret=JBFHX9CSUMMI2IFV&issuer=GitHub"));
    vault.addPassword(payload("Banka", "ada"));
    vault.addPassword(payload("Posta", "ada"));
    vault.addPassword(payload("Posta", "ada"));
    vault.addPassword(payload("Figma", "ada", "otpauth://totp/Figma:ada?secret=MFRGGZDFMZTWQ2LK&issuer=Figma"));

    // Notion has no entry in the vault, the fifth line names no issuer, and the last is a
    // counter-based hotp code rather than a totp one.
    const QString codes = QStringLiteral("otpauth://totp/GitHub:ada?secret=JBFHX9CSUMMI2IFV&issuer=GitHub\n"
                                         "otpauth://totp/Banka:ada?secret=KRSXG5CTMVRXEZLU&issuer=Banka\n"
                                         "otpauth://totp/Posta:ada?secret=ORSXG5BAMNXWIZI&issuer=Posta\n"
                                         "otpauth://totp/Notion:ayse.yilmaz%40firma.com.tr?secret=NBSWY3DP&issuer=Notion\n"
                                         "otpauth://totp/yalniz%40hesap?secret=GEZDGNBVGY3TQOJQ\n"
                                         "otpauth://hotp/Eski?secret=GEZDGNBV&counter=1\n");
    const QString codesPath = work.filePath(QStringLiteral("kodlar.txt"));
    {
        // The block closes the file, so its text is on disk before a sheet reads it.
        QFile f(codesPath);
        f.open(QIODevice::WriteOnly);
        f.write(codes.toUtf8());
    }

    for (const bool dark : { false, true }) {
        // The sheets take their appearance from this parent. It is declared before them, so they
        // are destroyed first and detach themselves; otherwise the parent would delete objects
        // that live on the stack.
        QWidget owner;
        setForcedAppearance(&owner, dark ? Appearance::dark : Appearance::light);
        {
            OTPImportSheet sheet(host, {}, &owner);
            sheet.show();
            failures += !test::saveWindowShot(sheet, dir, QStringLiteral("passwordio-otp-choose"), dark);
            // Nothing creates yok.txt, so this import fails and the sheet shows its error. The
            // picture is taken without waiting, and the same sheet then goes on to the valid file.
            PasswordIOTestAccess::controller(sheet).fileImported(work.filePath(QStringLiteral("yok.txt")));
            failures += !test::saveWindowShot(sheet, dir, QStringLiteral("passwordio-otp-choose-error"), dark);
            PasswordIOTestAccess::controller(sheet).fileImported(codesPath);
            // Parsing does not finish within the call, so the preview picture has to wait until
            // the controller is idle.
            settle([&] { return !PasswordIOTestAccess::controller(sheet).busy(); });
            failures += !test::saveWindowShot(sheet, dir, QStringLiteral("passwordio-otp-preview"), dark);
        }
        {
            // Names the file the codes are said to come from. The summary needs such an origin to
            // have a file it can offer to move to the trash.
            OTPImportController::Origin origin;
            origin.kind = OTPImportController::Origin::Kind::file;
            origin.path = codesPath;
            // Part 1 of 3 of an authenticator export, as its lines read.
            OTPParseResult parsed;
            OTPCode code;
            code.issuer = QStringLiteral("Slack");
            code.account = QStringLiteral("ada");
            code.secret = QStringLiteral("KRUGS4ZANFZSAYJA");
            parsed.codes.push_back(code);
            parsed.skipped = 1;
            // The index counts from zero, so { 0, 3 } is the first of three parts.
            parsed.batch = OTPBatch { 0, 3 };
            // The controller reads bytes and texts alike; the test parser
            // hands back the prepared result.
            OTPImportSheet batchSheet(host, [parsed](const QByteArray &) { return parsed; }, &owner);
            batchSheet.show();
            // Goes in behind the file picker, straight to the controller. The content "x" is
            // irrelevant, as the parser above ignores its argument, but the rest of the path is
            // the usual one.
            PasswordIOTestAccess::receive(PasswordIOTestAccess::controller(batchSheet), QByteArray("x"), origin);
            settle([&] { return !PasswordIOTestAccess::controller(batchSheet).busy(); });
            PasswordIOTestAccess::controller(batchSheet).confirm();
            PasswordIOTestAccess::controller(batchSheet).moveFileToTrash();
            failures += !test::saveWindowShot(batchSheet, dir, QStringLiteral("passwordio-otp-result"), dark);
        }
        {
            // The two export sheets differ just in how the CSV is built, so that is the parameter.
            // `write` does nothing: the export can reach its finished state without a file
            // appearing at the destination.
            const auto environment = [&](PasswordExportController::Builder build) {
                return PasswordExportController::Environment {
                    .build = std::move(build),
                    .files = ExportTempFiles(platform::PrivateWorkFolders(work.path()), QStringLiteral("password-export")),
                    .toast = {},
                    .now = [] { return QDateTime::currentDateTimeUtc(); },
                    .zone = QTimeZone::systemTimeZone(),
                    .write = [](QByteArrayView, const QString &) {},
                };
            };
            // Shared between this block, the builder and the waiting coroutine, so the wait can be
            // ended from here once the pictures are taken.
            auto promise = std::make_shared<QPromise<int>>();
            promise->start();
            PasswordExportSheet form(
                host, environment([promise](QString, PasswordCSVFormat) { return neverEnding(promise); }), &owner);
            form.show();
            PasswordIOTestAccess::controller(form).setFormat(PasswordCSVFormat::google);
            PasswordIOTestAccess::masterField(form)->setText(QStringLiteral("ana parola"));
            failures += !test::saveWindowShot(form, dir, QStringLiteral("passwordio-export-google"), dark);
            // No settle() here: the sheet must show that it is busy as soon as the export has
            // started, and with this builder that state would not end by itself.
            PasswordIOTestAccess::startExport(form);
            failures += !test::saveWindowShot(form, dir, QStringLiteral("passwordio-export-busy"), dark);

            // Copies of the payloads, so the builder does not depend on the vault when it runs.
            std::vector<PasswordPayload> payloads;
            for (const PasswordEntry &e : vault.activePasswords())
                payloads.push_back(e.payload);
            PasswordExportSheet done(host,
                environment([payloads](QString, PasswordCSVFormat format) { return builtAtOnce(payloads, format); }),
                &owner);
            done.show();
            PasswordIOTestAccess::controller(done).setFormat(PasswordCSVFormat::google);
            PasswordIOTestAccess::masterField(done)->setText(QStringLiteral("ana parola"));
            PasswordIOTestAccess::startExport(done);
            // The panel opens once the CSV is built; a destination given earlier would come before
            // there was something to save.
            settle([&] { return PasswordIOTestAccess::savePanel(done) != nullptr; });
            // The destination goes directly to the controller, before the panel is rejected, so
            // that closing the panel comes after a choice has been made and the export runs on to
            // its end.
            PasswordIOTestAccess::controller(done).destinationChosen(work.filePath(QStringLiteral("out.csv")));
            if (PasswordIOTestAccess::savePanel(done))
                PasswordIOTestAccess::savePanel(done)->reject();
            settle([&] { return PasswordIOTestAccess::controller(done).state().finished.has_value(); });
            // The sheet gets the keyboard back from the closed save panel a few
            // turns later; its result button's ring shows only then.
            settle([&] { return done.isActiveWindow(); });
            failures += !test::saveWindowShot(done, dir, QStringLiteral("passwordio-export-finished"), dark);
            // Ends the wait behind the busy sheet while that sheet still exists; it is destroyed
            // at the end of this block. The value 0 is not used, since neverEnding() discards the
            // result.
            promise->addResult(0);
            promise->finish();
        }
    }
    return failures == 0 ? 0 : 1;
}
