/*
 * Takes a PDF import from choosing a file to showing its sheet. The flow asks its picker for a
 * path, gets a controller, starts the load and presents a sheet that follows that controller. The
 * install function registers the same flow with the application's sheets, with a picker that
 * passes the path to a callback instead of returning it.
 */
#include "import/PDFImportFlow.h"

#include "import/ImportSheetInstall.h"
#include "import/ImportSheetParts.h"
#include "import/PDFImportController.h"
#include "import/PDFImportSheet.h"

#include "app/ui/FileDialogs.h"

#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QFileInfo>

namespace pellum {

PDFImportFlow::PickFile PDFImportFlow::systemPicker()
{
    return [](QWidget *host) -> std::optional<QString> {
        QFileDialog *dialog = makeFileDialog(FileDialogKind::pdfImport, host, QStringLiteral("PDF seç"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("PDF belgesi (*.pdf *.PDF)"));
        const QString path = runFileDialog(dialog);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
}

PDFImportFlow::PDFImportFlow(QWidget *host, std::function<PDFImportController *()> controller,
    std::function<PdfImportDestination()> destination, std::function<void(QString)> onCreated, PickFile pick)
    : ImportFlow(host, std::move(destination), std::move(onCreated))
    , controller_(std::move(controller))
    , pick_(std::move(pick))
{ }

// The cast is unchecked and relies on start() presenting nothing but a PDFImportSheet; with no
// sheet open the result is null.
PDFImportSheet *PDFImportFlow::sheet() const
{
    return static_cast<PDFImportSheet *>(openSheet());
}

void PDFImportFlow::pick()
{
    // An open sheet blocks another pick, so one flow does not ask for a second file during an
    // import.
    if (openSheet() || !pick_)
        return;
    if (const std::optional<QString> path = pick_(host()))
        start(*path);
}

void PDFImportFlow::start(const QString &path)
{
    PDFImportController *controller = newImport(controller_);
    if (!controller)
        return;
    // load() does nothing unless the controller is idle. It sets the reading phase before its
    // first suspension, so the sheet created next already finds the import under way.
    controller->load(
        QFileInfo(path).fileName(), [path]() -> QCoro::Task<QByteArray> { return readPickedFileInBackground(path); });
    present(new PDFImportSheet(controller, destination(), host()), controller);
}

void installPDFImportSheet(FeatureSheets &sheets, std::function<PdfImportDestination(UIState &)> destination,
    std::function<void(UIState &, QString)> open)
{
    // The picker in front of the sheet: one PDF file.
    const ImportFilePicker picker
        = [](QWidget *parent, std::function<bool()> alive, std::function<void(const QString &path)> start) {
              // Filters by MIME type, where systemPicker() matches file name patterns.
              return importFilePicker(parent, FileDialogKind::pdfImport, QStringLiteral("PDF seç"), QString(),
                  { QStringLiteral("application/pdf") }, std::move(alive), std::move(start));
          };
    installFileImport<PDFImportFlow>(sheets, FeatureSheets::Sheet::pdfImport, &AppModel::pdfImports, picker,
        std::move(destination), std::move(open));
}

} // namespace pellum
