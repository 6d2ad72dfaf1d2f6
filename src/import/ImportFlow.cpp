/*
 * Keeps track of the open import sheet and ties the cleanup to its closing. A derived flow's start
 * is to pass its sheet to present, which opens it; startAlone then connects the flow's own
 * deletion to the same closing signal.
 */
#include "import/ImportFlow.h"

#include "app/model/ModelFeatures.h"
#include "import/NoteImportSheet.h"

namespace pellum {

ImportFlow::ImportFlow(
    QWidget *host, std::function<PdfImportDestination()> destination, std::function<void(QString)> onCreated)
    : QObject(host)
    , host_(host)
    , destination_(std::move(destination))
    , onCreated_(std::move(onCreated))
{ }

ImportFlow::~ImportFlow() = default;

NoteImportSheet *ImportFlow::openSheet() const
{
    return sheet_;
}

void ImportFlow::startAlone(const QString &path)
{
    // Must come first: openSheet has a sheet to give only after present has run.
    start(path);
    if (NoteImportSheet *sheet = openSheet())
        connect(sheet, &NoteImportSheet::closedWith, this, &QObject::deleteLater);
    else
        deleteLater();
}

void ImportFlow::present(NoteImportSheet *sheet, QObject *controller, ResettableJobFeature *job)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    const QPointer<QObject> guard(controller);
    connect(sheet, &NoteImportSheet::closedWith, this, [this, guard, job](const QString &id) {
        // The closed sheet deletes itself later; the next pick may open a new one now.
        sheet_.clear();
        // The guard vouches for job too, as both point to the same controller.
        if (guard)
            job->reset();
        if (!id.isEmpty() && onCreated_)
            onCreated_(id);
    });
    sheet->open();
}

} // namespace pellum
