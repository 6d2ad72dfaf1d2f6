#pragma once

// The note editor's sheets as this build has them: sharing with a person
// opens the share sheet over the editor's window; the sheets of features
// not in this build close at once.

#include "notes/NoteEditorView.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace pellum {
class AppModel;
class UIState;
} // namespace pellum

namespace pellum::sharing {

class EditorShareSheets final : public QObject, public NoteEditorSheets {
    Q_OBJECT
public:
    EditorShareSheets(AppModel &app, UIState &ui, QWidget *window);

    void showPolish(const QString &noteID, const NoteEditorController::PolishRequest &request,
        std::function<void(const QString &corrected)> apply, std::function<void()> closed) override;
    void showExport(const ExportRequest &request, std::function<void()> closed) override;
    void showShareWarning(const QString &text, std::function<void()> closed) override;
    void showShare(const ShareTarget &target, std::function<void(std::optional<QString>)> done) override;

private:
    AppModel &app_;
    UIState &ui_;
    QPointer<QWidget> window_;
};

} // namespace pellum::sharing
