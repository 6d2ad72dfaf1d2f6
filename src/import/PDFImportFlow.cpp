#include "import/PDFImportFlow.h"

#include "import/ImportSheetParts.h"
#include "import/PDFImportController.h"
#include "import/PDFImportSheet.h"

#include "app/model/AppModel.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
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
        dialog->setNameFilter(QStringLiteral("PDF (*.pdf *.PDF)"));
        const QString path = runFileDialog(dialog);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
}

PDFImportFlow::PDFImportFlow(QWidget *host, std::function<PDFImportController *()> controller,
    std::function<PdfImportDestination()> destination, std::function<void(QString)> onCreated, PickFile pick)
    : QObject(host)
    , host_(host)
    , controller_(std::move(controller))
    , destination_(std::move(destination))
    , onCreated_(std::move(onCreated))
    , pick_(std::move(pick))
{ }

PDFImportSheet *PDFImportFlow::sheet() const
{
    return sheet_;
}

void PDFImportFlow::pick()
{
    if (sheet_ || !pick_)
        return;
    if (const std::optional<QString> path = pick_(host_))
        start(*path);
}

void PDFImportFlow::start(const QString &path)
{
    PDFImportController *controller = controller_ ? controller_() : nullptr;
    if (!controller || sheet_)
        return;
    controller->reset();
    controller->load(
        QFileInfo(path).fileName(), [path]() -> QCoro::Task<QByteArray> { return readPickedFileInBackground(path); });
    auto *sheet = new PDFImportSheet(controller, destination_, host_);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    const QPointer<PDFImportController> guard(controller);
    connect(sheet, &PDFImportSheet::closedWith, this, [this, guard](const QString &id) {
        // The closed sheet deletes itself later; the next pick may open a new one now.
        sheet_.clear();
        if (guard)
            guard->reset();
        if (!id.isEmpty() && onCreated_)
            onCreated_(id);
    });
    sheet->open();
}

void installPDFImportSheet(
    std::function<PdfImportDestination(UIState &)> destination, std::function<void(UIState &, QString)> open)
{
    FeatureSheets::install(
        FeatureSheets::Sheet::pdfImport, [destination, open](AppModel &app, UIState &ui, QWidget *parent) -> QDialog * {
            auto *controller = dynamic_cast<PDFImportController *>(app.pdfImports());
            if (!controller)
                return nullptr;
            const QPointer<UIState> state(&ui);
            const QPointer<QWidget> host(parent);
            const QPointer<AppModel> model(&app);
            return importFilePicker(
                parent, FileDialogKind::pdfImport, QStringLiteral("PDF seç"), QString(),
                { QStringLiteral("application/pdf") },
                [state, model] { return state && model; },
                [=](const QString &path) {
                    auto *flow = new PDFImportFlow(
                        host,
                        [model]() {
                            return model ? dynamic_cast<PDFImportController *>(model->pdfImports()) : nullptr;
                        },
                        [state, destination]() {
                            return state && destination ? destination(*state) : PdfImportDestination();
                        },
                        [state, open](QString id) {
                            if (state && open)
                                open(*state, id);
                        },
                        {});
                    flow->start(path);
                    if (PDFImportSheet *sheet = flow->sheet())
                        QObject::connect(sheet, &PDFImportSheet::closedWith, flow, &QObject::deleteLater);
                    else
                        flow->deleteLater();
                });
        });
}

} // namespace pellum
