#include "sharing/EditorShareSheets.h"

#include "sharing/ShareNoteSheet.h"
#include "sharing/SharingEnvironment.h"

namespace pellum::sharing {

EditorShareSheets::EditorShareSheets(AppModel &app, UIState &ui, QWidget *window)
    : QObject(window)
    , app_(app)
    , ui_(ui)
    , window_(window)
{ }

void EditorShareSheets::showPolish(const NoteEditorController::PolishRequest &,
    std::function<void(const QString &)>, std::function<void()> closed)
{
    if (closed)
        closed();
}

void EditorShareSheets::showExport(const ExportRequest &, std::function<void()> closed)
{
    if (closed)
        closed();
}

void EditorShareSheets::showShareWarning(const QString &, std::function<void()> closed)
{
    if (closed)
        closed();
}

void EditorShareSheets::showShare(const ShareTarget &target, std::function<void(std::optional<QString>)> done)
{
    openShareSheet(sharingEnvironment(app_, ui_), target, std::move(done), window_);
}

} // namespace pellum::sharing
