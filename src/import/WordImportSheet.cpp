/*
 * Draws the controller's current phase as one screen of the import sheet. The sheet keeps no copy
 * of the import's data: rebuild() reads the phase, then either updates the running screen in place
 * or replaces it with the one for the new phase. The preview screen leads back to the controller,
 * as its create row calls createNote(), whose phases bring the next screens.
 */
#include "import/WordImportSheet.h"

#include "app/ui/AppStyle.h"
#include "app/ui/Theme.h"
#include "import/WordImportController.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QVBoxLayout>

namespace pellum {

namespace {

// The count under the bar while the note is saved.
QString savingText(const WordImportPhase &phase)
{
    // A total of 0 is a note without pictures. With three pictures the text already reads 0/3
    // while the note itself is being written.
    return phase.total >= 1 ? QStringLiteral("Görseller ekleniyor… %1/%2").arg(phase.done).arg(phase.total)
                            : QStringLiteral("Oluşturuluyor…");
}

} // namespace

WordImportSheet::WordImportSheet(
    WordImportController *controller, std::function<PdfImportDestination()> destination, QWidget *parent)
    : NoteImportSheet(QStringLiteral("Word'den not oluştur"), std::move(destination), parent)
    , controller_(controller)
{
    follow(controller_);
}

bool WordImportSheet::dismissible() const
{
    // Only saving holds the sheet open; the reading screen can be left at any time.
    return controller_->phase().kind != WordImportPhase::Kind::saving;
}

void WordImportSheet::rebuild()
{
    const WordImportPhase &phase = controller_->phase();
    // Idle is drawn like reading, so the sheet has a screen even when no read is under way.
    const Running running = phase.kind == WordImportPhase::Kind::idle || phase.kind == WordImportPhase::Kind::reading
        ? Running::reading
        : phase.kind == WordImportPhase::Kind::saving ? Running::saving
                                                      : Running::none;
    // A running screen stays up through its steps: a press on "Vazgeç"
    // whose release comes after a step still counts.
    if (running != Running::none && running == running_ && blockIsCurrent()) {
        // Saving is the only running screen whose numbers move; going from 1/3 to 2/3 changes the
        // bar and its text and keeps the widgets.
        if (running == Running::saving)
            showProgress(phase.done, phase.total, savingText(phase));
        return;
    }
    // Remembered for the next call, which compares against it to decide between updating and
    // replacing.
    running_ = running;
    QVBoxLayout *layout = replaceScreen();

    switch (phase.kind) {
    case WordImportPhase::Kind::idle:
    case WordImportPhase::Kind::reading:
        addProgress(layout, 0, 0, QStringLiteral("Okunuyor…"), QStringLiteral("statusText"));
        addCancel(QStringLiteral("Vazgeç"), QStringLiteral("cancelButton"), layout);
        break;
    case WordImportPhase::Kind::ready:
        buildPreview(layout);
        break;
    case WordImportPhase::Kind::saving:
        addProgress(layout, phase.done, phase.total, savingText(phase), QStringLiteral("statusText"));
        break;
    case WordImportPhase::Kind::imagesFailed:
        addPartialOutcome(
            layout, QStringLiteral("Not oluştu, ama %1 görsel eklenemedi.").arg(phase.count), phase.noteID);
        break;
    case WordImportPhase::Kind::failed:
        addFailure(layout, phase.message);
        break;
    }
    showScreen();
}

void WordImportSheet::buildPreview(QVBoxLayout *layout)
{
    // Needs the ready phase, the one that carries a preview; rebuild() calls this for no other.
    const WordImportPreview &preview = *controller_->phase().preview;
    layout->setSpacing(14);
    // Without pictures the count is left empty instead of reading as zero.
    addPreviewHeader(layout, preview.title,
        preview.images.isEmpty() ? QString() : QStringLiteral("%1 görsel").arg(preview.images.size()));
    if (preview.skippedImages >= 1)
        addWarning(layout,
            QStringLiteral("%1 görsel alınamıyor: dosyanın dışına bağlı ya da biçimi desteklenmiyor.")
                .arg(preview.skippedImages),
            windowPalette(this).warning);
    addPreviewBox(layout, preview.body);
    // Creation starts from the callback with the destination handed to it then, not with one fixed
    // while the preview is built.
    addCreateRow(
        layout, [this](PdfImportDestination destination) { return controller_->createNote(std::move(destination)); });
}

} // namespace pellum
