/*
 * Ties each Sheet value to two things: the factory that builds its dialog and the view-state flag
 * that asks for it. The factories live in an array filled through install, while flag, setFlag and
 * flagChanged are stateless switches over UIState. The three switches must name the same property
 * for a sheet, or a view would listen to one flag and clear another.
 */
#include "app/model/FeatureSheets.h"

#include "app/model/UIState.h"

#include <utility>

namespace pellum {

bool FeatureSheets::available(Sheet sheet) const
{
    // An empty std::function converts to false, so a slot never filled or filled with an empty
    // factory reads as absent.
    return static_cast<bool>(factory(sheet));
}

const FeatureSheets::Factory &FeatureSheets::factory(Sheet sheet) const
{
    // The enumerator is the index: pdfImport is 3, the fourth slot. The array is sized from kAll,
    // so a new enumerator must be listed there too.
    return factories_[static_cast<std::size_t>(sheet)];
}

void FeatureSheets::install(Sheet sheet, Factory factory)
{
    factories_[static_cast<std::size_t>(sheet)] = std::move(factory);
}

bool FeatureSheets::flag(const UIState &ui, Sheet sheet)
{
    switch (sheet) {
    case Sheet::passwordImport:
        return ui.showImporter();
    case Sheet::codeImport:
        return ui.showOTPImport();
    case Sheet::passwordExport:
        return ui.showPasswordExport();
    case Sheet::pdfImport:
        return ui.showPDFImporter();
    case Sheet::wordImport:
        return ui.showWordImporter();
    case Sheet::markdownImport:
        return ui.showMarkdownImporter();
    }
    return false;
}

void FeatureSheets::setFlag(UIState &ui, Sheet sheet, bool on)
{
    switch (sheet) {
    case Sheet::passwordImport:
        ui.setShowImporter(on);
        return;
    case Sheet::codeImport:
        ui.setShowOTPImport(on);
        return;
    case Sheet::passwordExport:
        ui.setShowPasswordExport(on);
        return;
    case Sheet::pdfImport:
        ui.setShowPDFImporter(on);
        return;
    case Sheet::wordImport:
        ui.setShowWordImporter(on);
        return;
    case Sheet::markdownImport:
        ui.setShowMarkdownImporter(on);
        return;
    }
}

FeatureSheets::Signal FeatureSheets::flagChanged(Sheet sheet)
{
    switch (sheet) {
    case Sheet::passwordImport:
        return &UIState::showImporterChanged;
    case Sheet::codeImport:
        return &UIState::showOTPImportChanged;
    case Sheet::passwordExport:
        return &UIState::showPasswordExportChanged;
    case Sheet::pdfImport:
        return &UIState::showPDFImporterChanged;
    case Sheet::wordImport:
        return &UIState::showWordImporterChanged;
    case Sheet::markdownImport:
        // Leaves the switch for the shared return below, so every path yields a signal to connect
        // to.
        break;
    }
    return &UIState::showMarkdownImporterChanged;
}

} // namespace pellum
