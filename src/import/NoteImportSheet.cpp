/*
 * Holds what import sheets that create a single note have in common: the preview, the create
 * button, the two outcome screens and the report at the end. A screen is made by calling
 * replaceScreen(), then the add functions it needs, then showScreen(). Pressing create starts a
 * coroutine that closes the sheet with the new note's ID if one comes back. Every close ends in
 * done(), which emits closedWith() a single time, with that ID or an empty string.
 */
#include "import/NoteImportSheet.h"

#include "app/ui/PaletteLabel.h"
#include "app/ui/AppStyle.h"
#include "app/ui/Theme.h"
#include "import/ImportSheetParts.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace pellum {

NoteImportSheet::NoteImportSheet(
    const QString &title, std::function<PdfImportDestination()> destination, QWidget *parent)
    : ImportSheet(title, kWidth, kHeight, parent)
    , destination_(std::move(destination))
{ }

NoteImportSheet::~NoteImportSheet() = default;

QString NoteImportSheet::previewText() const
{
    return preview_ ? preview_->toPlainText() : QString();
}

QString NoteImportSheet::previewTitleText() const
{
    return previewTitle_ ? previewTitle_->text() : QString();
}

QString NoteImportSheet::previewCountsText() const
{
    return previewCounts_ ? previewCounts_->text() : QString();
}

QVBoxLayout *NoteImportSheet::replaceScreen()
{
    // The parts belong to the old screen. showScreen() and the text getters tell by null which
    // parts the new one has.
    previewTitle_ = nullptr;
    previewCounts_ = nullptr;
    preview_ = nullptr;
    create_ = nullptr;
    outcome_ = nullptr;
    return replaceBlock();
}

void NoteImportSheet::showScreen()
{
    // The create button goes first; the outcome button serves the screens that have no create row,
    // and null is passed when neither was added.
    showBlock(create_ ? create_ : outcome_);
}

void NoteImportSheet::addPreviewHeader(QVBoxLayout *layout, const QString &title, const QString &counts)
{
    const Palette &p = windowPalette(this);
    auto *header = new QVBoxLayout;
    header->setSpacing(2);
    previewTitle_ = plainTextLabel(title, 16, QFont::DemiBold, p.ink, block());
    previewTitle_->setObjectName(QStringLiteral("previewTitle"));
    // At most three lines.
    previewTitle_->setMaximumHeight(QFontMetrics(previewTitle_->font()).lineSpacing() * 3);
    previewTitle_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    header->addWidget(previewTitle_);
    // Without counts there is no label, and previewCountsText() stays empty.
    if (!counts.isEmpty()) {
        previewCounts_ = plainTextLabel(counts, 13, QFont::Normal, p.textTertiary, block());
        header->addWidget(previewCounts_);
    }
    layout->addLayout(header);
}

void NoteImportSheet::addPreviewBox(QVBoxLayout *layout, const QString &body)
{
    // The box holds the excerpt and not the body, so previewText() returns the excerpt too.
    preview_ = importTextBox(
        QStringLiteral("previewBox"), importPreviewExcerpt(body), 13.5, 12, windowPalette(this), block());
    layout->addWidget(preview_, 1);
}

void NoteImportSheet::addCreateRow(QVBoxLayout *layout, CreateNote create)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    addCancel(QStringLiteral("Vazgeç"), QStringLiteral("cancelButton"), row);
    create_ = addButton(QStringLiteral("Not oluştur"), true, QStringLiteral("createButton"), row);
    // The function is copied into the connection, because the parameter is gone by the time the
    // button is pressed.
    connect(create_, &QAbstractButton::clicked, this, [this, create] { startCreation(create); });
    row->setStretch(0, 1);
    row->setStretch(1, 1);
    layout->addLayout(row);
}

void NoteImportSheet::addPartialOutcome(QVBoxLayout *layout, const QString &notice, const QString &noteID)
{
    addWarning(layout, notice, windowPalette(this).warning);
    layout->addStretch(1);
    outcome_ = addButton(QStringLiteral("Notu aç"), true, QStringLiteral("openNoteButton"), layout);
    // The note already exists here, so the button closes the sheet with its ID just as a full
    // success does.
    connect(outcome_, &QAbstractButton::clicked, this, [this, noteID] { finish(noteID); });
}

void NoteImportSheet::addFailure(QVBoxLayout *layout, const QString &message)
{
    addWarning(layout, message, windowPalette(this).danger);
    layout->addStretch(1);
    outcome_ = addButton(QStringLiteral("Kapat"), false, QStringLiteral("closeButton"), layout);
    connect(outcome_, &QAbstractButton::clicked, this, [this] { finish(QString()); });
}

void NoteImportSheet::startCreation(const CreateNote &create)
{
    // Asked at the press and not when the sheet opens, so the note goes where the destination
    // points at that moment. Without a function it is a default one.
    const PdfImportDestination destination = destination_ ? destination_() : PdfImportDestination();
    runCreation(QPointer<NoteImportSheet>(this), create, destination);
}

// A coroutine of its own: the sheet may be gone when the creation ends.
QCoro::Task<void> NoteImportSheet::runCreation(
    QPointer<NoteImportSheet> sheet, CreateNote create, PdfImportDestination destination)
{
    // create was taken by value and lives in the coroutine's frame, so whatever it captured lasts
    // until the creation has ended, even if the sheet and its button are gone.
    auto creating = create(std::move(destination));
    const std::optional<QString> id = co_await creating;
    // Nothing returned: the controller shows what happened in its phase.
    if (id && sheet)
        sheet->finish(*id);
}

void NoteImportSheet::dismiss()
{
    finish(QString());
}

void NoteImportSheet::finish(const QString &noteID)
{
    // Must come before accept(), which runs done() at once, and that sends out created_.
    created_ = noteID;
    accept();
}

void NoteImportSheet::done(int result)
{
    // Closing again, for instance when a creation ends after the user has cancelled, must not
    // report a second result.
    if (finished_)
        return;
    finished_ = true;
    // The dialog is closed first, so a receiver of closedWith() finds it hidden and may show
    // something else.
    QDialog::done(result);
    Q_EMIT closedWith(created_);
}

} // namespace pellum
