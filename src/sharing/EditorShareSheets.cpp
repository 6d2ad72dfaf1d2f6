/*
 * Opens the editor's sheets over its window and reports back when they go. Polish, export and the
 * share warning come from factories held by the app's sheets and pass through presentSheet(),
 * which treats a sheet that could not be made as one already closed. Sharing goes through
 * openShareSheet() instead and, on success, moves the window's selection to the new share.
 */
#include "sharing/EditorShareSheets.h"

#include "app/model/AppModel.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "sharing/ShareNoteSheet.h"
#include "sharing/SharingEnvironment.h"

#include <QDialog>

namespace pellum::sharing {

EditorShareSheets::EditorShareSheets(AppModel &app, UIState &ui, QWidget *window)
    : QObject(window)
    , app_(app)
    , ui_(ui)
    , window_(window)
{ }

namespace {

// Opens the sheet over the window; `closed` runs when it goes, also at once
// when there is no sheet.
void presentSheet(QDialog *sheet, std::function<void()> closed)
{
    // `closed` runs before this function returns here, so a caller must be ready for it during its
    // own call.
    if (!sheet) {
        if (closed)
            closed();
        return;
    }
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QObject::connect(sheet, &QDialog::finished, sheet, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    // open() returns at once; the connection above has to exist before it, and the sheet deletes
    // itself after closing.
    sheet->open();
}

} // namespace

void EditorShareSheets::showPolish(const QString &noteID, const NoteEditorController::PolishRequest &request,
    std::function<void(const QString &)> apply, std::function<void()> closed)
{
    const FeatureSheets::PolishFactory &make = app_.sheets().polish();
    // Null when no factory is set or the window is already gone, which the QPointer tells.
    presentSheet(make && window_ ? make(app_, ui_, noteID, request.body, std::move(apply), window_) : nullptr,
        std::move(closed));
}

void EditorShareSheets::showExport(const ExportRequest &request, std::function<void()> closed)
{
    const FeatureSheets::NoteExportFactory &make = app_.sheets().noteExport();
    // The flag is true for a notebook; the value is passed on unchanged for either kind.
    const FeatureSheets::NoteExportScope scope { request.kind == ExportRequest::Kind::notebook, request.value };
    presentSheet(make && window_ ? make(app_, ui_, scope, window_) : nullptr, std::move(closed));
}

void EditorShareSheets::showShareWarning(const QString &text, std::function<void()> closed)
{
    const FeatureSheets::ShareWarningFactory &make = app_.sheets().shareWarning();
    presentSheet(make && window_ ? make(text, window_) : nullptr, std::move(closed));
}

void EditorShareSheets::showShare(const ShareTarget &target, std::function<void(std::optional<QString>)> done)
{
    // The shared note leaves the vault before the sheet closes, and its
    // editor with it: the window itself moves to the new share.
    QPointer<UIState> ui(&ui_);
    auto finished = [ui, done = std::move(done)](std::optional<QString> shareID) {
        if (done)
            done(shareID);
        // `ui` is tested after `done` has run, because `done` may end it. Without a share id the
        // selection stays as it was.
        if (!shareID || !ui)
            return;
        ui->setSelectedNoteID(std::nullopt);
        ui->setScope(NoteScope::shared());
        ui->setSelectedShareID(shareID);
    };
    openShareSheet(sharingEnvironment(app_, ui_), target, std::move(finished), window_);
}

} // namespace pellum::sharing
