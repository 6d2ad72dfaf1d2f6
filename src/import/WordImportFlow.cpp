#include "import/WordImportFlow.h"

#include "import/ImportSheetParts.h"
#include "import/WordImportController.h"
#include "import/WordImportSheet.h"

#include "app/model/AppModel.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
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
    : QObject(host)
    , host_(host)
    , controller_(std::move(controller))
    , destination_(std::move(destination))
    , onCreated_(std::move(onCreated))
{ }

WordImportSheet *WordImportFlow::sheet() const
{
    return sheet_;
}

void WordImportFlow::start(const QString &path)
{
    WordImportController *controller = controller_ ? controller_() : nullptr;
    if (!controller || sheet_)
        return;
    controller->reset();
    controller->start(QFileInfo(path).fileName(), [path] { return WordImportController::load(path); });
    auto *sheet = new WordImportSheet(controller, destination_, host_);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    const QPointer<WordImportController> guard(controller);
    connect(sheet, &WordImportSheet::closedWith, this, [this, guard](const QString &id) {
        // The closed sheet deletes itself later; the next pick may open a new one now.
        sheet_.clear();
        if (guard)
            guard->reset();
        if (!id.isEmpty() && onCreated_)
            onCreated_(id);
    });
    sheet->open();
}

void installWordImportSheet(
    std::function<PdfImportDestination(UIState &)> destination, std::function<void(UIState &, QString)> open)
{
    FeatureSheets::install(
        FeatureSheets::Sheet::wordImport, [destination, open](AppModel &app, UIState &ui, QWidget *parent) -> QDialog * {
            if (!dynamic_cast<WordImportController *>(app.wordImports()))
                return nullptr;
            const QPointer<UIState> state(&ui);
            const QPointer<QWidget> host(parent);
            const QPointer<AppModel> model(&app);
            return wordImportPicker(
                parent, [state, model] { return state && model; },
                [=](const QString &path) {
                    auto *flow = new WordImportFlow(
                        host,
                        [model]() {
                            return model ? dynamic_cast<WordImportController *>(model->wordImports()) : nullptr;
                        },
                        [state, destination]() {
                            return state && destination ? destination(*state) : PdfImportDestination();
                        },
                        [state, open](QString id) {
                            if (state && open)
                                open(*state, id);
                        });
                    flow->start(path);
                    if (WordImportSheet *sheet = flow->sheet())
                        QObject::connect(sheet, &WordImportSheet::closedWith, flow, &QObject::deleteLater);
                    else
                        flow->deleteLater();
                });
        });
}

} // namespace pellum
