/*
 * Keeps the factories for the feature sheets and ties each sheet to its flag in the view state. An
 * install call puts a factory in place; code that wants to show a sheet can ask whether one is
 * present and fetch it. The factories are process-wide and held without a lock, so installing and
 * fetching must not overlap between threads. The flag functions do not look at the factories: for
 * a given sheet they read, set or name the change signal of the same UIState property.
 */
#include "app/features/FeatureSheets.h"

#include "app/model/UIState.h"

#include <array>
#include <iterator>
#include <utility>

namespace pellum {

namespace {

// Sizes the table from kAll, which therefore has to cover every Sheet value for indexOf to stay
// within bounds.
constexpr std::size_t kSheetCount = std::size(FeatureSheets::kAll);

std::array<FeatureSheets::Factory, kSheetCount> &factories()
{
    // A function-local static is built on the first call, so a factory can be installed even from
    // another file's static initialiser, whatever order the globals are set up in.
    static std::array<FeatureSheets::Factory, kSheetCount> table;
    return table;
}

FeatureSheets::NoteExportFactory &noteExport()
{
    static FeatureSheets::NoteExportFactory factory;
    return factory;
}

FeatureSheets::ShareWarningFactory &shareWarning()
{
    static FeatureSheets::ShareWarningFactory factory;
    return factory;
}

FeatureSheets::PolishFactory &polishSheet()
{
    static FeatureSheets::PolishFactory factory;
    return factory;
}

std::size_t indexOf(FeatureSheets::Sheet sheet)
{
    return static_cast<std::size_t>(sheet);
}

} // namespace

bool FeatureSheets::available(Sheet sheet)
{
    return static_cast<bool>(factories()[indexOf(sheet)]);
}

FeatureSheets::Factory FeatureSheets::factory(Sheet sheet)
{
    return factories()[indexOf(sheet)];
}

FeatureSheets::Factory FeatureSheets::install(Sheet sheet, Factory factory)
{
    // Hands back the factory that was there, so a caller can swap in another and restore the first
    // later. Installing an empty one makes available() false again.
    return std::exchange(factories()[indexOf(sheet)], std::move(factory));
}

bool FeatureSheets::noteExportAvailable()
{
    return static_cast<bool>(noteExport());
}

FeatureSheets::NoteExportFactory FeatureSheets::noteExportFactory()
{
    return noteExport();
}

FeatureSheets::NoteExportFactory FeatureSheets::installNoteExport(NoteExportFactory factory)
{
    return std::exchange(noteExport(), std::move(factory));
}

FeatureSheets::ShareWarningFactory FeatureSheets::shareWarningFactory()
{
    return shareWarning();
}

FeatureSheets::ShareWarningFactory FeatureSheets::installShareWarning(ShareWarningFactory factory)
{
    return std::exchange(shareWarning(), std::move(factory));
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
        // Leaves the switch for the final return, so every path yields a signal.
        break;
    }
    return &UIState::showMarkdownImporterChanged;
}

FeatureSheets::PolishFactory FeatureSheets::polishFactory()
{
    return polishSheet();
}

FeatureSheets::PolishFactory FeatureSheets::installPolish(PolishFactory factory)
{
    return std::exchange(polishSheet(), std::move(factory));
}

} // namespace pellum
