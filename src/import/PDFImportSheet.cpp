/*
 * Shows the phases of a PDF import as screens and passes the user's choice back to the controller.
 * rebuild() reads the controller's phase and either moves the bar on the reading screen already up
 * or fills a new block between replaceScreen() and showScreen(). The ready phase goes through
 * buildPreview(), whose create row calls the controller's createNote(). The choice to keep the
 * original lives in the sheet, not in the checkbox, so it outlasts the block that holds the
 * checkbox.
 */
#include "import/PDFImportSheet.h"

#include "app/ui/AppStyle.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "import/ImportSheetParts.h"
#include "import/PDFImportController.h"

#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QProgressBar>
#include <QVBoxLayout>

#include <optional>

namespace pellum {

namespace {

QString recognitionNotice()
{
    return QStringLiteral("Metin tanıma bu sistemde düşük kalitede çalıştı. Türkçe harfler ve sözcükler bozuk "
                          "olabilir, oluşturmadan önce kontrol et.");
}

} // namespace

PDFImportSheet::PDFImportSheet(
    PDFImportController *controller, std::function<PdfImportDestination()> destination, QWidget *parent)
    : NoteImportSheet(QStringLiteral("PDF'ten not oluştur"), std::move(destination), parent)
    , controller_(controller)
{
    follow(controller_);
}

// Creation is the one phase that holds the sheet open; the failure phases that follow it can be
// dismissed again.
bool PDFImportSheet::dismissible() const
{
    return controller_->phase().kind != PDFImportPhase::Kind::creating;
}

namespace {

// The bar and the count of a reading phase.
struct ReadingProgress {
    int done = 0;
    int total = 0;
    QString status;
};

// None for the phases that are not a reading.
std::optional<ReadingProgress> readingProgress(const PDFImportPhase &phase)
{
    switch (phase.kind) {
    // Idle counts as a reading with nothing done yet, so a sheet opened before the first progress
    // step already has its bar and cancel button.
    case PDFImportPhase::Kind::idle:
        return ReadingProgress { 0, 0, QStringLiteral("Okunuyor…") };
    case PDFImportPhase::Kind::reading:
        // The count waits for a known total: 3 of 12 gives "Okunuyor… 3/12 sayfa", while a total
        // of 0 gives the bare text instead of "0/0".
        return ReadingProgress { phase.done, phase.total,
            phase.total >= 1 ? QStringLiteral("Okunuyor… %1/%2 sayfa").arg(phase.done).arg(phase.total)
                             : QStringLiteral("Okunuyor…") };
    case PDFImportPhase::Kind::recognizing:
        return ReadingProgress { phase.done, phase.total,
            QStringLiteral("Taranmış sayfalar okunuyor… %1/%2").arg(phase.done).arg(phase.total) };
    default:
        return std::nullopt;
    }
}

} // namespace

void PDFImportSheet::rebuild()
{
    const auto reading = readingProgress(controller_->phase());
    // A step of the reading moves the bar and the count on the screen that
    // is up: a press on "Vazgeç" whose release comes after it still counts.
    if (reading && readingScreen_ && blockIsCurrent()) {
        showProgress(reading->done, reading->total, reading->status);
        return;
    }
    // Remembered for the next call: a reading step that follows a reading screen may update it in
    // place, while one that follows another screen has to build its own.
    readingScreen_ = reading.has_value();
    // The checkbox belongs to the block about to be replaced, so the pointer is dropped first; it
    // stays null on screens other than the preview.
    keep_ = nullptr;
    QVBoxLayout *layout = replaceScreen();
    const PDFImportPhase &phase = controller_->phase();

    switch (phase.kind) {
    case PDFImportPhase::Kind::idle:
    case PDFImportPhase::Kind::reading:
    case PDFImportPhase::Kind::recognizing:
        layout->setSpacing(12);
        // `reading` holds a value in these three cases because they are the ones readingProgress()
        // answers; a phase added here has to be added there too.
        addProgress(layout, reading->done, reading->total, reading->status, QStringLiteral("statusText"));
        addCancel(QStringLiteral("Vazgeç"), QStringLiteral("cancelButton"), layout);
        break;
    case PDFImportPhase::Kind::ready:
        buildPreview(layout);
        break;
    case PDFImportPhase::Kind::creating:
        layout->addWidget(importProgressBar(0, 0, block()));
        addStatus(layout, QStringLiteral("Not oluşturuluyor…"), QString());
        layout->addStretch(1);
        break;
    case PDFImportPhase::Kind::attachmentFailed:
        addPartialOutcome(
            layout, QStringLiteral("Not oluştu, ama özgün PDF eklenemedi: ") + phase.message, phase.noteID);
        break;
    case PDFImportPhase::Kind::failed:
        addFailure(layout, phase.message);
        break;
    }
    showScreen();
}

// Needs the ready phase, since the preview is dereferenced unchecked. The warnings are independent
// of one another, so a poorly recognized PDF with unreadable pages shows both.
void PDFImportSheet::buildPreview(QVBoxLayout *layout)
{
    const Palette &p = windowPalette(this);
    const PdfImportPreview &preview = *controller_->phase().preview;
    layout->setSpacing(14);
    addPreviewHeader(layout, preview.title, QStringLiteral("%1 sayfa").arg(preview.pageCount));
    if (preview.lowQualityOCR)
        addWarning(layout, recognitionNotice(), p.warning);
    if (preview.unreadablePages >= 1)
        addWarning(layout,
            QStringLiteral("%1 sayfada okunabilir metin bulunamadı. Bu sayfalar notta eksik olabilir.")
                .arg(preview.unreadablePages),
            p.warning);
    // Every line the pages gave went as running headers and footers: the
    // note would be empty, and says so before it is made.
    if (preview.body.isEmpty())
        addWarning(layout, PdfImportError(PdfImportError::Kind::noText).message(), p.warning);
    addPreviewBox(layout, preview.body);

    keep_ = new QCheckBox(QStringLiteral("Özgün PDF'i şifreli ek olarak sakla"), block());
    keep_->setObjectName(QStringLiteral("keepOriginal"));
    keep_->setFont(themeFont(14.5, QFont::Normal));
    // Restores the earlier choice before the signal is connected, so setting it up does not run
    // the handler.
    keep_->setChecked(keepOriginal_);
    setTextColour(keep_, p.ink);
    connect(keep_, &QCheckBox::toggled, this, [this](bool on) { keepOriginal_ = on; });
    layout->addWidget(keep_);

    addCreateRow(layout, [this](PdfImportDestination destination) {
        // The choice is read when the note is created, not when the row is built, so a later
        // toggle counts.
        return controller_->createNote(std::move(destination), keepOriginal_);
    });
}

} // namespace pellum
