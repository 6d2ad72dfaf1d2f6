/*
 * Joins the Word file picker to the import controller and the sheet that shows it.
 * installWordImportSheet() registers picker and flow with the shared file import code, and a
 * picked path arrives in start(). There the controller begins to read and the sheet is opened on
 * that same controller, which both then share.
 */
#include "import/WordImportFlow.h"

#include "import/ImportSheetInstall.h"
#include "import/ImportSheetParts.h"
#include "import/WordImportController.h"
#include "import/WordImportSheet.h"

#include "app/ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace pellum {

QStringList wordImportMimeTypes()
{
    return { QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        QStringLiteral("application/msword") };
}

QFileDialog *wordImportPicker(
    QWidget *parent, std::function<bool()> alive, std::function<void(const QString &path)> start)
{
    return importFilePicker(parent, FileDialogKind::wordImport, QStringLiteral("Word belgesi seç"),
        QStringLiteral("Word belgeleri"), wordImportMimeTypes(), std::move(alive), std::move(start));
}

WordImportFlow::WordImportFlow(QWidget *host, std::function<WordImportController *()> controller,
    std::function<PdfImportDestination()> destination, std::function<void(QString)> onCreated)
    : ImportFlow(host, std::move(destination), std::move(onCreated))
    , controller_(std::move(controller))
{ }

WordImportSheet *WordImportFlow::sheet() const
{
    // The cast holds because start() presents no other kind of sheet.
    return static_cast<WordImportSheet *>(openSheet());
}

void WordImportFlow::start(const QString &path)
{
    WordImportController *controller = newImport(controller_);
    if (!controller)
        return;
    // Only the last path component is passed as the name, since the title fallback comes from it.
    // The lambda owns a copy of the path because it runs later on a pool thread. Reading begins
    // before the sheet is built.
    controller->start(QFileInfo(path).fileName(), [path] { return WordImportController::load(path); });
    present(new WordImportSheet(controller, destination(), host()), controller);
}

void installWordImportSheet(FeatureSheets &sheets, std::function<PdfImportDestination(UIState &)> destination,
    std::function<void(UIState &, QString)> open)
{
    installFileImport<WordImportFlow>(sheets, FeatureSheets::Sheet::wordImport, &AppModel::wordImports,
        wordImportPicker, std::move(destination), std::move(open));
}

} // namespace pellum
