// Renders the note export sheets in the light and the dark appearance to
// PNG files: pellum-shots-documents DIR
//   export-idle-{light,dark}.png           the format choice and the warning
//   export-preparing-{light,dark}.png      running before the steps are counted
//   export-running-{light,dark}.png        running with its bar
//   export-missing-{light,dark}.png        finished with attachments left out
//   export-failed-{light,dark}.png         a run that failed
//   share-warning-{light,dark}.png         the warning before the share picker
#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"
#include "app/model/UIState.h"
#include "app/model/WindowProbe.h"
#include "app/ui/AppLook.h"
#include "app/ui/StyledButton.h"
#include "documents/DocumentsTestAccess.h"
#include "documents/ExportSheet.h"
#include "documents/ExportTestSupport.h"
#include "platform/Biometrics.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/ThreadPools.h"
#include "platform/UserDefaults.h"
#include "support/AsyncTest.h"
#include "support/FakeWindowProbe.h"
#include "support/ManualClock.h"
#include "support/NoFreeDescriptor.h"
#include "support/Shots.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <memory>

using namespace pellum;

namespace {

// Holds what the sheets need to run without the real app: a vault with one note and a fake
// attachment store. Members are destroyed in reverse order, so app goes before the store it was
// built on, and store before files. Keep that order when adding members.
struct Model : test::ModelDoubles<> {
    VaultFileSystem files;
    std::shared_ptr<test::FakeStore> fake = std::make_shared<test::FakeStore>();
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<AppModel> app;
    QString noteID;
    QString failingNoteID;

    // Builds the app on a local store, creates the vault and fills it with the note that the shots
    // export. Returns false when no vault came out of it; noteID is then still empty, so the model
    // must not be used.
    bool open()
    {
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault.json"), files);
        AppModel::Environment env = environment();
        std::shared_ptr<test::FakeStore> attachments = fake;
        // Replaces the exports feature so that attachments come from the fake. The lambda holds
        // its own shared pointer, which keeps the fake alive for as long as the factory exists.
        env.features.exports = [attachments](const FeatureContext &) -> std::unique_ptr<ResettableJobFeature> {
            return std::make_unique<ExportController>(attachments->function(attachments));
        };
        app = std::make_unique<AppModel>(*store, AppConfig {}, env);
        QEventLoop loop;
        bool done = false;
        auto task = app->createLocalVault(QStringLiteral("parola"));
        task.then([&] {
            done = true;
            loop.quit();
        });
        // The task may already have finished inside then(). A quit() before exec() has no effect,
        // so entering the loop in that case would wait forever.
        if (!done)
            loop.exec();
        if (!app->vault())
            return false;
        Vault &vault = *app->vault();
        const Note note = vault.createNote(QStringLiteral("Haftalık toplantı notları"), QStringLiteral("# Gündem\n\n- bütçe"),
            QStringLiteral("İş"));
        noteID = note.id;
        const auto picture = [](const char *id, const char *name) {
            AttachmentMeta m;
            m.id = QString::fromLatin1(id);
            m.name = QString::fromUtf8(name);
            m.mime = QStringLiteral("image/jpeg");
            m.size = 1000;
            return m;
        };
        vault.addAttachment(noteID, picture("00000000-0000-4000-8000-00000000000a", "tahta-fotoğrafı.jpg"));
        vault.addAttachment(noteID, picture("00000000-0000-4000-8000-00000000000b", "katılımcılar.jpg"));
        // Both attachments answer with an error, each of a different kind, so an export of this
        // note finishes with two files left out. The export-missing shot depends on this.
        fake->answers[QStringLiteral("00000000-0000-4000-8000-00000000000a")] = AttachmentError::unavailable;
        fake->answers[QStringLiteral("00000000-0000-4000-8000-00000000000b")] = AttachmentError::tampered;
        return true;
    }

    // The app hands out the feature by its general type. The cast succeeds because the factory in
    // open() makes an ExportController; callers use the result without a null check.
    ExportController *controller() { return dynamic_cast<ExportController *>(app->exports()); }
};

// Writes one appearance's set of pictures, each block with its own sheet. Results are gathered
// with &=, so a shot that fails does not keep the later ones from being written, and the function
// still returns false at the end.
bool shots(Model &model, const QString &dir, Appearance appearance, const char *suffix)
{
    bool ok = true;
    const auto name = [suffix](const char *what) { return QStringLiteral("%1-%2.png").arg(QLatin1StringView(what), QLatin1StringView(suffix)); };
    UIState ui(&model.clock);
    // With notebook true the value is a notebook name, otherwise a note id. The place picker is
    // replaced by one that never calls back, so no dialog opens over the sheet.
    const auto make = [&](bool notebook, const QString &value) {
        auto sheet = std::make_unique<ExportSheet>(*model.app, ui, FeatureSheets::NoteExportScope { notebook, value });
        setForcedAppearance(sheet.get(), appearance);
        DocumentsTestAccess::setPickPlace(
            sheet, [](ExportSheet *, const QString &, std::function<void(std::optional<QString>)>) {});
        sheet->show();
        return sheet;
    };
    {
        auto sheet = make(false, model.noteID);
        ok &= test::saveShot(*sheet, dir, name("export-idle"));
    }
    {
        // Set before the export starts, so that the run is still under way when the running shot
        // is taken.
        model.fake->holding = true;
        auto sheet = make(true, QStringLiteral("İş"));
        DocumentsTestAccess::setFormat(sheet, ExportFormat::docx);
        DocumentsTestAccess::startExport(sheet);
        // Before the run has counted its steps; no events in between.
        const QString preparing = QDir(dir).filePath(name("export-preparing"));
        // This picture is grabbed and reported by hand instead of through saveShot; grab() paints
        // the widget on the spot.
        const bool grabbed = sheet->grab().save(preparing);
        std::printf("%s %s\n", grabbed ? "wrote" : "could not write", qPrintable(preparing));
        ok &= grabbed;
        test::waitUntil([&] { return !model.fake->fetched.empty(); });
        ok &= test::saveShot(*sheet, dir, name("export-running"));
        sheet->reject();
        // The fake is shared with the later blocks and with the next appearance, so the hold must
        // not outlast this one. The export-missing block waits for a run that has to reach its
        // end.
        model.fake->holding = false;
        platform::jobPool()->waitForDone();
    }
    {
        auto sheet = make(false, model.noteID);
        DocumentsTestAccess::startExport(sheet);
        test::waitUntil([&] { return model.controller()->phase().kind == ExportPhase::Kind::finished; });
        ok &= test::saveShot(*sheet, dir, name("export-missing"));
        sheet->reject();
        platform::jobPool()->waitForDone();
    }
    {
        auto sheet = make(false, model.noteID);
        // No memory file for the output: the run fails at once.
        {
            // The guard covers the start alone. It has to be gone before saveShot, which needs a
            // descriptor of its own to write the PNG.
            const test::NoFreeDescriptor full;
            DocumentsTestAccess::startExport(sheet);
        }
        ok &= test::saveShot(*sheet, dir, name("export-failed"));
        sheet->reject();
    }
    {
        ShareWarningSheet sheet(QStringLiteral("# Haftalık toplantı notları\n\n# Gündem"));
        setForcedAppearance(&sheet, appearance);
        sheet.show();
        ok &= test::saveShot(sheet, dir, name("share-warning"));
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    Model model;
    // shots() dereferences the app and uses the note id, so it may run only after open() has
    // succeeded.
    if (!model.open()) {
        std::fprintf(stderr, "could not open a vault\n");
        return 1;
    }
    bool ok = shots(model, dir, Appearance::light, "light");
    // The call stands on the right of &=, so the dark set is rendered even if the light one
    // failed.
    ok &= shots(model, dir, Appearance::dark, "dark");
    // Jobs still in the pool are waited for while the model exists; it is destroyed when main
    // returns.
    platform::jobPool()->waitForDone();
    return ok ? 0 : 1;
}
