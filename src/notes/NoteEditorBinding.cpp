/*
 * Builds a note editor and wires it to the application model. noteEditorEnvironment packs hooks
 * and feature interfaces into the environment, and createNoteEditor passes that to a new view and
 * connects the model's signals to it. The view starts with the current vault and receives each
 * replacement through setVault. Closures that may outlive the model hold it through a QPointer and
 * do nothing useful once it is gone.
 */
#include "notes/NoteEditorBinding.h"

#include "app/model/AppModel.h"
#include "app/model/StickerRegistry.h"
#include "app/model/UIState.h"

#include <QPointer>

namespace pellum {
namespace {

// The switch has no default, so compilers can warn about a new reason that is not mapped. A value
// outside the enum falls through to background.
EditorFlushReason editorReason(AppModel::FlushReason reason)
{
    switch (reason) {
    case AppModel::FlushReason::background:
        return EditorFlushReason::background;
    case AppModel::FlushReason::lock:
        return EditorFlushReason::lock;
    case AppModel::FlushReason::terminate:
        return EditorFlushReason::terminate;
    }
    return EditorFlushReason::background;
}

} // namespace

NoteEditorController::Environment noteEditorEnvironment(
    AppModel &app, UIState &ui, std::function<void(const QString &noteID)> openSticker)
{
    NoteEditorController::Environment env;
    env.ui = &ui;
    QPointer<AppModel> model(&app);
    // The hook is wrapped so that the editor sees its own reason type. Without a model the
    // returned id is null, and removing a hook is then a no-op.
    env.addFlushHook = [model](std::function<void(EditorFlushReason)> hook) {
        if (!model)
            return QUuid();
        return model->addFlushHook([hook = std::move(hook)](AppModel::FlushReason r) { hook(editorReason(r)); });
    };
    env.removeFlushHook = [model](const QUuid &id) {
        if (model)
            model->removeFlushHook(id);
    };
    env.stickers = &app.stickers();
    env.openSticker = std::move(openSticker);
    // The feature controllers that also speak the editor's interfaces.
    env.features.recorder = dynamic_cast<EditorVoiceRecorder *>(app.recorder());
    // Each cast yields null when the controller is absent or does not implement the editor's
    // interface, and users of features have to check for that.
    env.features.player = dynamic_cast<EditorVoicePlayer *>(app.player());
    env.features.voiceConvert = dynamic_cast<EditorVoiceConversion *>(app.voiceConvert());
    env.features.imageImports = dynamic_cast<EditorImageImports *>(app.imageImports());
    env.features.imageViewer = dynamic_cast<EditorImageViewer *>(app.imageViewer());
    env.features.aiPolish = dynamic_cast<EditorAIPolish *>(app.aiPolish());
    return env;
}

NoteEditorView *createNoteEditor(AppModel &app, UIState &ui, const QString &noteID, bool startEditing,
    std::function<void(const QString &noteID)> openSticker, NoteEditorSheets *sheets, QWidget *parent)
{
    QPointer<AppModel> model(&app);
    NoteEditorView::Options options;
    options.canShare = [model] { return model && model->canShare(); };
    options.sheetIsKey = [model] { return model && model->sheetIsKey(); };
    options.sheets = sheets;
    options.app = &app;
    options.ui = &ui;
    auto *view = new NoteEditorView(
        noteID, startEditing, noteEditorEnvironment(app, ui, std::move(openSticker)), options, app.vault(), parent);
    // The view is the context object of these connections, so they end with it and the captured
    // pointer cannot dangle. The vault is read from the model when the signal arrives, and may be
    // null.
    QObject::connect(&app, &AppModel::vaultChanged, view, [view, model] {
        if (model)
            view->editor().setVault(model->vault());
    });
    QObject::connect(&app, &AppModel::sheetIsKeyChanged, view, &NoteEditorView::updatePublishedActions);
    QObject::connect(&app, &AppModel::noteConflictCopied, view,
        [view](const QString &source, const QString &copy) { view->editor().syncMadeConflictCopy(source, copy); });
    return view;
}

} // namespace pellum
