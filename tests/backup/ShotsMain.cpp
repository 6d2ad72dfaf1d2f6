// Renders the backup views in the light and the dark appearance, over a
// real application model with an open device vault: pellum-shots-backup DIR
//   backup-section-problem-{light,dark}.png   the settings section after a failed pick
//   backup-form-{empty,failed,checking}-{light,dark}.png
//   backup-running-{light,dark}.png
//   backup-done-{light,dark}.png              the summary with both notices
//   restore-{form,running,done}-{light,dark}.png
#include "BackupViewFixture.h"

#include "app/ui/AppLook.h"
#include "app/ui/StyledButton.h"
#include "backup/BackupTestAccess.h"
#include "platform/UserDefaults.h"
#include "support/Shots.h"

#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace pellum;
using namespace pellum::test;

namespace {

// The settings page around the section, on the page background.
class Shots : public BackupViewFixture {
public:
    // GoogleTest leaves this method pure virtual, so it needs a body before the fixture can be
    // created as a plain object. It stays empty because run() does the work, called from main.
    void TestBody() override { }
    using BackupViewFixture::SetUp;
    using BackupViewFixture::TearDown;

    // Results are joined with &= and not &&, so one shot that fails to save does not keep the
    // later ones from being taken.
    bool run(const QString &out)
    {
        bool ok = true;
        for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
            ok &= section(appearance, out);
            ok &= backupSheet(appearance, out);
            ok &= restoreSheet(appearance, out);
        }
        return ok;
    }

private:
    bool section(Appearance appearance, const QString &out)
    {
        // The layout, host and section are created with the page as parent, so they are deleted
        // with it at the end of the function.
        ShotPage page(&Palette::background);
        page.resize(520, 620);
        setForcedAppearance(&page, appearance);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(24, 24, 24, 24);
        passGate();
        auto *host = new BackupFlowHost(&page, *model, picker);
        auto *shown = new BackupSection(*host, *model, &page);
        layout->addWidget(shown);
        layout->addStretch(1);
        page.show();
        // The click starts the pick that the next line answers as failed; the order matters,
        // because the problem text is the result of that answer.
        BackupTestAccess::restoreButton(shown)->click();
        picker.answer(BackupPicker::Outcome::failed);
        return saveShot(page, appearance, out, QStringLiteral("backup-section-problem"));
    }

    // Takes one sheet through its states by setting the controller's phase directly. No backup
    // runs, so the shots do not depend on timing or on real data.
    bool backupSheet(Appearance appearance, const QString &out)
    {
        bool ok = true;
        BackupSheet sheet(*model, controller(), picker, &window);
        setForcedAppearance(&sheet, appearance);
        ok &= saveShot(sheet, appearance, out, QStringLiteral("backup-form-empty"));
        BackupTestAccess::edit(BackupTestAccess::passwordField(sheet))->setText(QStringLiteral("yedek-parolasi"));
        BackupTestAccess::edit(BackupTestAccess::confirmField(sheet))->setText(QStringLiteral("yedek-parolasi"));
        BackupTestAccess::edit(BackupTestAccess::masterField(sheet))->setText(QStringLiteral("yerel parola"));
        // The message is handed to the phase as text. The sheet did not compare the fields, which
        // hold equal passwords here.
        controller().setPhase(BackupController::Phase::failed(QStringLiteral("Yedek parolaları eşleşmiyor.")));
        ok &= saveShot(sheet, appearance, out, QStringLiteral("backup-form-failed"));
        controller().setPhase(BackupController::Phase::checking());
        ok &= saveShot(sheet, appearance, out, QStringLiteral("backup-form-checking"));
        controller().setPhase(
            BackupController::Phase::running(BackupProgress::of(BackupProgress::Stage::writing, 0.42)));
        ok &= saveShot(sheet, appearance, out, QStringLiteral("backup-running"));
        // The last two values are not zero so that both notices appear: 1 attachment and 2 items
        // left out.
        controller().setPhase(BackupController::Phase::backedUp({ 12, 5, 3, 1, 2 }));
        ok &= saveShot(sheet, appearance, out, QStringLiteral("backup-done"));
        // The controller outlives the sheet, so it is set back to idle; otherwise the next sheet
        // would open in the finished state.
        controller().setIdle();
        return ok;
    }

    bool restoreSheet(Appearance appearance, const QString &out)
    {
        bool ok = true;
        // The path only gives the sheet a file name to show. Nothing here reads a backup from it,
        // as the phases below are set by hand.
        RestoreSheet sheet(*model, controller(),
            { QUuid::createUuid(), folder() + QStringLiteral("/Pellum yedek 2026-01-05.nuvora") }, &window);
        setForcedAppearance(&sheet, appearance);
        BackupTestAccess::edit(BackupTestAccess::passwordField(sheet))->setText(QStringLiteral("yedek-parolasi"));
        ok &= saveShot(sheet, appearance, out, QStringLiteral("restore-form"));
        controller().setPhase(
            BackupController::Phase::running(BackupProgress::of(BackupProgress::Stage::reading, 0.6)));
        ok &= saveShot(sheet, appearance, out, QStringLiteral("restore-running"));
        controller().setPhase(BackupController::Phase::restored({ 3, 2, 1, 4, 1 }));
        ok &= saveShot(sheet, appearance, out, QStringLiteral("restore-done"));
        controller().setIdle();
        return ok;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Created before the fixture and therefore destroyed after it.
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    Shots shots;
    // No GoogleTest runner is involved, so main has to call SetUp before the shots and TearDown
    // after them, also when a shot has failed.
    shots.SetUp();
    const bool ok = shots.run(dir);
    shots.TearDown();
    return ok ? 0 : 1;
}
