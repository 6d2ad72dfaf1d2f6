#pragma once

// The sheet "Word'den not oluştur": follows the Word import controller
// through reading, the preview, the adding of pictures and the outcome, and
// starts the creation. Window-modal; it cannot be dismissed while pictures
// are being added. However it closes, `closedWith` is emitted once with the
// created note's id (empty when nothing is to be opened).

#include "import/NoteImportSheet.h"

#include <QString>

#include <functional>

namespace pellum {

class WordImportController;

class WordImportSheet final : public NoteImportSheet {
    Q_OBJECT

public:
    WordImportSheet(
        WordImportController *controller, std::function<PdfImportDestination()> destination, QWidget *parent = nullptr);

    bool dismissible() const override;
    // What the sheet shows now, for tests and accessibility.
    QString previewTitle() const { return previewTitleText(); }
    QString pictureCountText() const { return previewCountsText(); }

private:
    void rebuild() override;
    void buildPreview(QVBoxLayout *layout);

    WordImportController *controller_;
    // The running screen the block shows, which its phases update in place.
    enum class Running { none, reading, saving };
    Running running_ = Running::none;
};

} // namespace pellum
