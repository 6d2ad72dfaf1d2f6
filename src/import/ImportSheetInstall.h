#pragma once

// Putting the imports among the main window's sheets. What the flag of an
// import opens is made for the application's controller of the import; in
// a build without that controller nothing opens.

#include "app/model/AppModel.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "import/ImportedNote.h"

#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QFileDialog;
class QWidget;

namespace pellum {

// Where the application model keeps the controller of an import.
using ImportControllerOf = ResettableJobFeature *(AppModel::*)();

// Puts `make` into `sheets` for the flag of `sheet`: it makes what the flag
// opens (the sheet, or the file picker in front of it) when the
// application's controller of the import is a Controller.
template <typename Controller>
void installImportSheet(FeatureSheets &sheets, FeatureSheets::Sheet sheet, ImportControllerOf controllerOf,
    std::function<QDialog *(Controller &controller, AppModel &app, UIState &ui, QWidget *parent)> make)
{
    sheets.install(sheet, [controllerOf, make](AppModel &app, UIState &ui, QWidget *parent) -> QDialog * {
        auto *controller = dynamic_cast<Controller *>((app.*controllerOf)());
        if (!controller)
            return nullptr;
        return make(*controller, app, ui, parent);
    });
}

// The file picker of an import; `start` runs with the picked file unless
// `alive` says what it needs is gone (see importFilePicker).
using ImportFilePicker
    = QFileDialog *(*)(QWidget *parent, std::function<bool()> alive, std::function<void(const QString &path)> start);

// Puts an import of one picked file into `sheets`: its flag opens the file
// picker, a picked file opens the import's sheet through a Flow (an
// ImportFlow) of its own, which goes once the sheet has closed.
// `destination` reads the selected scope when the note is created; `open`
// selects the new note.
template <typename Flow>
void installFileImport(FeatureSheets &sheets, FeatureSheets::Sheet sheet, ImportControllerOf controllerOf,
    ImportFilePicker picker, std::function<PdfImportDestination(UIState &)> destination,
    std::function<void(UIState &, QString)> open)
{
    using Controller = typename Flow::Controller;
    installImportSheet<Controller>(
        sheets, sheet, controllerOf, [=](Controller &, AppModel &app, UIState &ui, QWidget *parent) -> QDialog * {
            const QPointer<UIState> state(&ui);
            const QPointer<QWidget> host(parent);
            const QPointer<AppModel> model(&app);
            return picker(
                parent, [state, model] { return state && model; },
                [=](const QString &path) {
                    auto *flow = new Flow(
                        host,
                        [model, controllerOf]() -> Controller * {
                            return model ? dynamic_cast<Controller *>((model.data()->*controllerOf)()) : nullptr;
                        },
                        [state, destination]() {
                            return state && destination ? destination(*state) : PdfImportDestination();
                        },
                        [state, open](QString id) {
                            if (state && open)
                                open(*state, id);
                        });
                    flow->startAlone(path);
                });
        });
}

} // namespace pellum
