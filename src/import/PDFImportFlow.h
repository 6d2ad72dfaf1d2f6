#pragma once

// The road from the file picker to the PDF import sheet: a picked file
// resets the controller, starts its load and opens the sheet; once the
// sheet has closed the controller is reset again and a created note's id is
// handed on, at most once.

#include "import/ImportFlow.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace pellum {

class PDFImportController;
class PDFImportSheet;

class PDFImportFlow final : public ImportFlow {
    Q_OBJECT

public:
    using Controller = PDFImportController;
    // The picked file's path, or none when the picker was cancelled.
    using PickFile = std::function<std::optional<QString>(QWidget *host)>;
    static PickFile systemPicker();

    PDFImportFlow(QWidget *host, std::function<PDFImportController *()> controller,
        std::function<PdfImportDestination()> destination, std::function<void(QString)> onCreated,
        PickFile pick = systemPicker());

    // Opens the picker and, for a picked file, the sheet.
    void pick();
    void start(const QString &path) override;
    PDFImportSheet *sheet() const;

private:
    std::function<PDFImportController *()> controller_;
    PickFile pick_;
};

class FeatureSheets;
class UIState;

// Puts the PDF import among the main window's sheets: its flag opens the
// file picker, a picked file opens the import sheet. `destination` reads the
// selected scope when the note is created; `open` selects the new note.
void installPDFImportSheet(FeatureSheets &sheets, std::function<PdfImportDestination(UIState &)> destination,
    std::function<void(UIState &, QString)> open);

} // namespace pellum
