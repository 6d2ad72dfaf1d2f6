// The application's entry: the long-lived objects in their order, the theme,
// the windows, and an ordinary quit on SIGTERM and SIGINT.
//
//   pellum                 run the application
//   pellum --shots DIR     render the main window to DIR/main.png and exit

#include "ai/AIKeySection.h"
#include "ai/AIPolish.h"
#include "ai/PolishDialog.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "app/shell/AppStartup.h"
#include "app/shell/Scenes.h"
#include "app/ui/AppIcon.h"
#include "app/ui/AppLook.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/LostWindowGuard.h"
#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentExportController.h"
#include "attachments/ImageImportController.h"
#include "attachments/ImageViewerController.h"
#include "attachments/NoteExportImages.h"
#include "backup/BackupController.h"
#include "documents/ExportController.h"
#include "documents/ExportSheet.h"
#include "import/MarkdownImportController.h"
#include "import/MarkdownImportSheet.h"
#include "import/PDFImportController.h"
#include "import/PDFImportFlow.h"
#include "import/WordImportController.h"
#include "import/WordImportFlow.h"
#include "mainwindow/ColumnChoice.h"
#include "mainwindow/CommandPaletteShortcut.h"
#include "passwordio/PasswordIOSheets.h"
#include "passwordio/PasswordImporter.h"
#include "passwords/PasswordCSVImport.h"
#include "passwords/PasswordFormKeeping.h"
#include "platform/Allocator.h"
#include "platform/Crypto.h"
#include "platform/ProcessHardening.h"
#include "platform/QuitSignals.h"
#include "platform/desktop/SingleInstance.h"
#include "settings/SettingsView.h"
#include "sharing/ShareManager.h"
#include "vault/LocalStore.h"
#include "voice/OnDeviceVoiceTranscriber.h"
#include "voice/VoiceConvertController.h"
#include "voice/VoicePlayerController.h"
#include "voice/VoiceRecorderController.h"
#include "voice/VoiceViews.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <memory>

namespace {

// The speech recognition of the voice-to-note conversion: on the device,
// English only (no Turkish model exists here).
std::shared_ptr<pellum::VoiceTranscriber> makeVoiceTranscriber()
{
    return std::make_shared<pellum::OnDeviceVoiceTranscriber>();
}

// The lock of the vault's one program, beside the vault file, in a folder
// made private as the store makes it.
std::unique_ptr<pellum::platform::SingleInstance> guardVault(const QString &vaultFile)
{
    const QString folder = vaultFile.left(vaultFile.lastIndexOf(QLatin1Char('/')));
    try {
        pellum::VaultFileSystem::standard().makeFolders(folder);
    } catch (const pellum::FileSystemError &) {
        // The lock file cannot be made there either: claim() says so, and
        // the store reports the folder when it reads or writes the vault.
    }
    return std::make_unique<pellum::platform::SingleInstance>(
        vaultFile + QStringLiteral(".lock"), pellum::platform::SingleInstance::socketPathFor(vaultFile));
}

// Brings the program's window forward for a later start on the same vault:
// the main window, and over it a sheet or dialog that holds the keyboard.
void bringForward(pellum::Scenes &scenes)
{
    scenes.openMainWindow();
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

} // namespace

int main(int argc, char *argv[])
{
#ifndef PELLUM_KEEP_PROCESS_DUMPABLE
    // Before anything is read or decrypted: no core file of the process,
    // and no other process of this user attaches to it or reads its memory.
    pellum::platform::hardenProcess();
#endif
    // Before any thread starts: the allocator's setting, and the crypto
    // library stays whole until the last job has ended.
    pellum::platform::tuneAllocator();
    pellum::platform::startCryptoLibrary();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellum"));
    QApplication::setOrganizationName(QStringLiteral("Pellum"));
    QApplication::setApplicationDisplayName(pellum::displayNameFrom(pellum::buildInfo()));
    // The desktop entry the windows belong to, and their icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(pellum::kDesktopID));
    QApplication::setWindowIcon(pellum::appIcon());
    // Turkish from the first window on, the message below included.
    pellum::useTurkishInterfaceLanguage();

    // One program per vault: a later start on this vault brings the running
    // program's window forward and ends, so two programs never write one
    // file.
    const std::unique_ptr<pellum::platform::SingleInstance> instance = guardVault(pellum::LocalStore::defaultFileURL());
    switch (instance->claim()) {
    case pellum::platform::SingleInstance::Claim::handedOver:
        return 0;
    case pellum::platform::SingleInstance::Claim::unreachable:
        QMessageBox::warning(nullptr, QStringLiteral("Pellum zaten açık"),
            QStringLiteral("Pellum bu kasa için zaten açık, ama açık olan program yanıt vermiyor. "
                           "Kasaya iki program birden yazamasın diye bu kopya açılmadı. "
                           "Açık olan Pellum'u kapatıp yeniden dene."));
        return 1;
    case pellum::platform::SingleInstance::Claim::first:
    case pellum::platform::SingleInstance::Claim::noLock:
        break;
    }

    // SIGTERM and SIGINT end the event loop normally, so the model's
    // termination handling (flush hooks, clipboard) runs.
    pellum::platform::QuitSignals quitSignals;

    // The feature controllers this build contains; at lock and quit a
    // changed password form is kept as an entry to review.
    pellum::PellumApp::Options options;
    options.environment.features.shares = pellum::sharing::shareManagerFactory();
    options.environment.features.attachmentSync = pellum::attachmentCoordinatorFactory();
    options.environment.features.exports = pellum::exportControllerFactory(&pellum::prepareNoteExportImage);
    options.environment.features.imageImports = pellum::imageImportFactory();
    options.environment.features.imageViewer = pellum::imageViewerFactory();
    options.environment.features.attachmentExports = pellum::attachmentExportFactory();
    options.environment.features.backups = pellum::backupControllerFactory();
    options.environment.features.pdfImports = pellum::pdfImportFactory();
    options.environment.features.wordImports = pellum::wordImportFactory();
    options.environment.features.markdownImports = pellum::markdownImportFactory();
    options.environment.features.aiPolish = pellum::aiPolishFactory();
    options.environment.features.recorder = pellum::voiceRecorderFactory();
    options.environment.features.player = pellum::voicePlayerFactory();
    options.environment.features.voiceConvert = pellum::voiceConvertFactory(makeVoiceTranscriber);
    // The sheets the subsystems show over the main window.
    pellum::FeatureSheets &sheets = options.environment.features.sheets;
    pellum::installPasswordCSVImportSheet(sheets, pellum::csvFileReader());
    pellum::installNoteExportSheets(sheets);
    pellum::installPasswordIOSheets(sheets);
    pellum::installPolishSheet(sheets);
    pellum::installPDFImportSheet(
        sheets,
        [](pellum::UIState &ui) {
            const pellum::ImportDestination d = pellum::importDestination(ui.scope());
            return pellum::PdfImportDestination{d.notebook, d.tags, d.pinned};
        },
        [](pellum::UIState &ui, const QString &id) { pellum::openCreatedNote(ui, id); });
    pellum::installWordImportSheet(
        sheets,
        [](pellum::UIState &ui) {
            const pellum::ImportDestination d = pellum::importDestination(ui.scope());
            return pellum::PdfImportDestination{d.notebook, d.tags, d.pinned};
        },
        [](pellum::UIState &ui, const QString &id) { pellum::openCreatedNote(ui, id); });
    pellum::installMarkdownImportSheet(sheets);
    options.saveAbandonedDraft = pellum::saveAbandonedDraft;
#ifdef PELLUM_SERVER_FROM_ENVIRONMENT
    // The test build's program for the account journeys: the test server's
    // address, which the build cannot know, comes from the environment.
    pellum::BuildInfo info = pellum::buildInfo();
    info.insert(QStringLiteral("PELLUM_API_URL"), qEnvironmentVariable("PELLUM_TEST_SERVER_URL"));
    options.info = info;
    // The AI service too is the test server's, never the real one.
    options.environment.features.aiPolish
        = pellum::aiPolishFactory(QUrl(qEnvironmentVariable("PELLUM_TEST_SERVER_URL")));
#endif
    pellum::PellumApp app(std::move(options));

    const std::unique_ptr<pellum::AppTheme> theme = pellum::startInterface(app.defaults());
    // File dialogs remember their last folders in the user's defaults.
    pellum::rememberFileDialogFoldersIn(&app.defaults());
    pellum::PaletteShortcutGuard::install(&application);
    pellum::LostWindowGuard::install(&application);

    // The settings window's form, with the AI key section in its place.
    pellum::SceneFactories scenesFactories = pellum::SceneFactories::standard();
    scenesFactories.settings = pellum::settingsScreen(
        [](pellum::AppModel &model, pellum::UIState &ui, QWidget *parent) -> QWidget * {
            return pellum::makeAIKeySection(model, ui, parent);
        });
    scenesFactories.root.voiceBanner = pellum::makeVoiceNoticeBanner;
    pellum::Scenes scenes(app.app(), app.ui(), std::move(scenesFactories));
    pellum::MainWindow *window = scenes.openMainWindow();
    QObject::connect(instance.get(), &pellum::platform::SingleInstance::raiseRequested, &scenes,
        [&scenes] { bringForward(scenes); });

    const QStringList args = QApplication::arguments();
    const qsizetype shots = args.indexOf(QStringLiteral("--shots"));
    if (shots >= 0 && shots + 1 < args.size()) {
        QApplication::processEvents();
        return window->grab().save(args.at(shots + 1) + QStringLiteral("/main.png")) ? 0 : 1;
    }
    return QApplication::exec();
}
