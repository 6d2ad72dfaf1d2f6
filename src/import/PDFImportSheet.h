#pragma once

// The sheet "PDF'ten not oluştur": follows the PDF import controller
// through reading, recognition, preview, creation and failure, and starts
// the creation. Window-modal; it cannot be dismissed while the note is
// being created. However it closes, `closedWith` is emitted once with the
// created note's id (empty when nothing is to be opened).

#include "import/NoteImportSheet.h"

#include <QString>

#include <functional>

class QCheckBox;

namespace pellum {

class PDFImportController;

class PDFImportSheet final : public NoteImportSheet {
    Q_OBJECT

public:
    PDFImportSheet(
        PDFImportController *controller, std::function<PdfImportDestination()> destination, QWidget *parent = nullptr);

    bool dismissible() const override;
    // What the sheet shows now, for tests and accessibility.
    QCheckBox *keepSwitch() const { return keep_; }

private:
    void rebuild() override;
    void buildPreview(QVBoxLayout *layout);

    PDFImportController *controller_;
    bool keepOriginal_ = false;
    QCheckBox *keep_ = nullptr;
    // The block is the reading screen (bar, count, "Vazgeç"), which the
    // reading phases update in place.
    bool readingScreen_ = false;
};

} // namespace pellum
