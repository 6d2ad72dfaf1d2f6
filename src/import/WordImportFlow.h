#pragma once

// The road from the file picker to the Word import sheet: a picked file
// resets the controller, starts its reading and opens the sheet; once the
// sheet has closed the controller is reset again and a created note's id is
// handed on, at most once.

#include "import/ImportFlow.h"

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace pellum {

class FeatureSheets;
class WordImportController;
class WordImportSheet;
class UIState;

// The MIME types the picker offers: Word documents and legacy .doc files
// (which the import then refuses with its message).
QStringList wordImportMimeTypes();

// The picker: one filter with both kinds first, so .docx and .doc files show
// at once; `start` runs with the picked file (see importFilePicker).
QFileDialog *wordImportPicker(
    QWidget *parent, std::function<bool()> alive, std::function<void(const QString &path)> start);

class WordImportFlow final : public ImportFlow {
    Q_OBJECT

public:
    using Controller = WordImportController;

    WordImportFlow(QWidget *host, std::function<WordImportController *()> controller,
        std::function<PdfImportDestination()> destination, std::function<void(QString)> onCreated);

    void start(const QString &path) override;
    WordImportSheet *sheet() const;

private:
    std::function<WordImportController *()> controller_;
};

// Puts the Word import among the main window's sheets: its flag opens the
// file picker, a picked file opens the import sheet. `destination` reads the
// selected scope when the note is created; `open` selects the new note.
void installWordImportSheet(FeatureSheets &sheets, std::function<PdfImportDestination(UIState &)> destination,
    std::function<void(UIState &, QString)> open);

} // namespace pellum
