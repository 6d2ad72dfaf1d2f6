/*
 * Shows one attached file as a row and runs the sheet that saves a plain copy of it. The row's
 * save button opens the sheet, whose main button starts the export controller; the controller's
 * phase then picks the sheet's page, and a finished run leads through the save panel to the copy.
 * The sheet never stops an export itself: the row cancels it once the sheet finishes, or when the
 * row is destroyed first. Deleting goes through a confirm sheet to the vault. Widgets can
 * disappear during nested event loops and deferred calls, so guarded pointers and run numbers are
 * checked before use.
 */
#include "attachments/AttachmentViews.h"

#include "app/model/AppModel.h"
#include "app/model/ExportTempFiles.h"
#include "app/model/UIState.h"
#include "app/ui/Callout.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "attachments/AttachmentExportController.h"
#include "attachments/AttachmentLook.h"
#include "vault/AttachmentError.h"
#include "vault/Vault.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pellum {
namespace {

constexpr double kToastSeconds = 1.8;
const QString kWarningText = QStringLiteral("Dışa aktarılan dosya şifresizdir. Açan herkes içeriğini görebilir.");

QLabel *textLabel(QWidget *parent, double size, QFont::Weight weight)
{
    auto *label = new QLabel(parent);
    // Attachment names are shown through these labels. QLabel's default format guesses, so a name
    // that looks like markup would be rendered as rich text instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(size, weight));
    return label;
}

// A symbol in the secondary colour centred in 44 × 44, the whole square
// being the button.
class RowIconButton final : public QAbstractButton {
public:
    RowIconButton(const QString &symbol, const QString &label, QWidget *parent)
        : QAbstractButton(parent)
        , symbol_(symbol)
    {
        // The button paints only a symbol, so the label has to reach the user as the accessible
        // name and the tooltip.
        setAccessibleName(label);
        setToolTip(label);
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor colour = AttachmentColours::of(appearanceOf(this)).secondary;
        // The symbol is centred because 14.5 + 15 + 14.5 = 44, the fixed side of the button. The
        // colour is looked up on each paint, so a theme change needs no stored state here.
        paintSymbol(p, symbol_, QRectF(14.5, 14.5, 15, 15), isDown() ? colour.darker(130) : colour);
    }

private:
    QString symbol_;
};

} // namespace

// ---- Export sheet ------------------------------------------------------------

AttachmentExportSheet::SavePicker AttachmentExportSheet::standardPicker()
{
    return [](QWidget *parent, const QString &suggested) -> std::optional<QString> {
        const QString file = runFileDialog(savePanel(parent, suggested));
        // An empty path is how a cancelled dialog is told; callers get nullopt and never see an
        // empty destination.
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };
}

// Builds the panel without running it, so that its settings can be looked at without a nested
// event loop; standardPicker() is what runs it.
QFileDialog *AttachmentExportSheet::savePanel(QWidget *parent, const QString &suggestedName)
{
    QFileDialog *panel
        = makeFileDialog(FileDialogKind::attachmentSave, parent, QStringLiteral("Kaydet"), suggestedName);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    const QString suffix = QFileInfo(suggestedName).suffix();
    // MatchExtension decides by the name alone, since no file of that name needs to exist yet.
    // "report.pdf" gives the suffix "pdf" and a known type, so the panel gets one filter. A name
    // without a dot has an empty suffix, and an unknown extension yields the default type; both
    // leave the filters as makeFileDialog() set them.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(suggestedName, QMimeDatabase::MatchExtension);
    if (!suffix.isEmpty() && !type.isDefault()) {
        panel->setNameFilters(nameFiltersOf({ type.name() }));
        // QFileDialog adds this suffix when the user types a name without one, so "report" is
        // still saved as "report.pdf".
        panel->setDefaultSuffix(suffix);
    }
    return panel;
}

// Builds all three pages up front, and their order is a contract with phaseChanged(), which
// selects them by index: 0 idle, 1 running or finished, 2 failed. The cast leaves exports_ null
// when the app has no export feature or one of another class; the main button then does nothing.
AttachmentExportSheet::AttachmentExportSheet(AppModel &app, UIState &ui, QString noteID, AttachmentMeta meta,
    QString actionTitle, SavePicker picker, QWidget *parent)
    : Sheet(parent)
    , app_(app)
    , ui_(ui)
    , noteID_(std::move(noteID))
    , meta_(std::move(meta))
    , picker_(std::move(picker))
    , exports_(dynamic_cast<AttachmentExportController *>(app.attachmentExports()))
{
    setObjectName(QStringLiteral("attachmentExportSheet"));
    setTitle(actionTitle);
    setSheetSize(QSize(420, 280));
    const AttachmentColours c = AttachmentColours::of(appearanceOf(parent ? parent : this));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto *title = textLabel(this, 20, QFont::DemiBold);
    title->setText(actionTitle);
    setTextColour(title, c.primary);
    auto *name = textLabel(this, 14, QFont::Normal);
    name->setText(meta_.name);
    name->setWordWrap(true);
    // Leaves room for two wrapped lines and 2 pixels more: with a line spacing of 17 that is 36. A
    // longer name is cut off instead of pushing the pages down.
    name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2 + 2);
    setTextColour(name, c.secondary);
    column->addWidget(title);
    column->addWidget(name);

    pages_ = new QStackedWidget(this);
    column->addWidget(pages_, 1);
    const MarkdownAppearance look = markdownAppearance(appearanceOf(parent ? parent : this));

    // Idle: the warning and the two buttons.
    auto *idle = new QWidget(pages_);
    {
        auto *box = new QVBoxLayout(idle);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(16);
        auto *warning = new Callout(QStringLiteral("alert-triangle"), kWarningText, c.warning, idle);
        warning->setAppearance(look);
        box->addWidget(warning);
        box->addStretch(1);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), idle);
        primary_ = new StyledButton(actionTitle, ButtonStyle::primary(44), idle);
        row->addWidget(cancel_, 1);
        row->addWidget(primary_, 1);
        box->addLayout(row);
        connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
        connect(primary_, &QAbstractButton::clicked, this, [this] {
            // Nothing is awaited here. The outcome comes back through phaseChanged(), and exports_
            // is tested because the controller may be destroyed before the sheet.
            if (exports_)
                exports_->start(noteID_, meta_);
        });
    }
    pages_->addWidget(idle);
    // Return presses the action while it is up; the focus starts on
    // "Vazgeç", the first control.
    setKeys(primary_, nullptr, cancel_);

    // Running or finished: progress and "Vazgeç".
    auto *running = new QWidget(pages_);
    {
        auto *box = new QVBoxLayout(running);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(12);
        auto *progress = new QProgressBar(running);
        // An empty range turns the bar into a busy indicator, as no percentage is known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(6);
        progress->setAccessibleName(QStringLiteral("Hazırlanıyor…"));
        auto *text = textLabel(running, 14, QFont::Normal);
        text->setText(QStringLiteral("Hazırlanıyor…"));
        setTextColour(text, c.secondary);
        box->addWidget(progress);
        box->addWidget(text);
        box->addStretch(1);
        runningCancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), running);
        box->addWidget(runningCancel_);
        // Rejecting only closes the sheet. The export is stopped by the handler of finished() that
        // NoteFileRow::openExport() connects.
        connect(runningCancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    }
    pages_->addWidget(running);

    // Failed: the failure text and "Kapat".
    failedPage_ = new QWidget(pages_);
    {
        auto *box = new QVBoxLayout(failedPage_);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(16);
        // Empty for now: phaseChanged() puts a new callout in its place when there is a failure to
        // show.
        failure_ = new Callout(QStringLiteral("alert-triangle"), QString(), c.danger, failedPage_);
        failure_->setAppearance(look);
        box->addWidget(failure_);
        box->addStretch(1);
        closeFailed_ = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::secondary(44), failedPage_);
        box->addWidget(closeFailed_);
        connect(closeFailed_, &QAbstractButton::clicked, this, &QDialog::reject);
    }
    pages_->addWidget(failedPage_);

    if (exports_)
        connect(exports_, &AttachmentExportController::phaseChanged, this, &AttachmentExportSheet::phaseChanged);
    // The controller belongs to the app and may already be past idle, so its present phase is
    // applied once without waiting for a signal.
    phaseChanged();
}

AttachmentExportSheet::~AttachmentExportSheet() = default;

QString AttachmentExportSheet::failureText() const
{
    return failure_->text().text;
}

// Brings the page in line with the controller's phase and schedules the delivery of a finished
// run. It may be called repeatedly for the same phase.
void AttachmentExportSheet::phaseChanged()
{
    using Kind = AttachmentExportController::Phase::Kind;
    const AttachmentExportController::Phase phase = exports_ ? exports_->phase() : AttachmentExportController::Phase {};
    switch (phase.kind) {
    case Kind::idle:
        pages_->setCurrentIndex(0);
        break;
    case Kind::running:
    case Kind::finished:
        pages_->setCurrentIndex(1);
        break;
    case Kind::failed: {
        auto *old = failure_;
        failure_ = new Callout(QStringLiteral("alert-triangle"), phase.failure,
            AttachmentColours::of(appearanceOf(this)).danger, failedPage_);
        failure_->setAppearance(old->appearance());
        // replaceWidget() hands back the layout item of the old callout, which the caller owns,
        // hence the delete. The old widget itself is not freed by that and goes with
        // deleteLater().
        delete failedPage_->layout()->replaceWidget(old, failure_);
        old->deleteLater();
        pages_->setCurrentIndex(2);
        break;
    }
    }
    const std::optional<qint64> run = phase.kind == Kind::finished ? std::optional<qint64>(phase.run) : std::nullopt;
    // Each finished run is offered once. If run 3 is reported twice, the second call finds
    // delivered_ already at 3 and schedules nothing. Any other phase resets delivered_ to none.
    // The queued call is bound to this sheet, so it is dropped if the sheet is destroyed first.
    if (run != delivered_) {
        delivered_ = run;
        if (run)
            // After the phase change has been handled everywhere.
            QMetaObject::invokeMethod(this, [this, run = *run] { deliver(run); }, Qt::QueuedConnection);
    }
}

// Asks for a destination and copies the finished file there. Every path that gets past the panel
// with the sheet still alive ends by closing the sheet.
void AttachmentExportSheet::deliver(qint64 run)
{
    // The panel's event loop can run another queued delivery; the flag keeps a second panel from
    // opening over the first.
    if (delivering_ || !exports_)
        return;
    // Time has passed since the call was queued, so the phase is read again and must still be
    // finished with the same run.
    const AttachmentExportController::Phase offered = exports_->phase();
    if (offered.kind != AttachmentExportController::Phase::Kind::finished || offered.run != run)
        return;
    delivering_ = true;
    // The panel nests an event loop: a lock may close this sheet meanwhile.
    QPointer<AttachmentExportSheet> self(this);
    const std::optional<QString> chosen = picker_ ? picker_(this, offered.name) : std::nullopt;
    // If the sheet was destroyed inside the panel, no member may be touched any more, not even
    // delivering_.
    if (!self)
        return;
    delivering_ = false;
    // A cancel or a lock meanwhile emptied the file: nothing is written.
    const bool stillFinished = exports_ && exports_->phase() == offered;
    if (chosen && stillFinished) {
        try {
            ExportTempFiles::deliver(offered.file, *chosen);
            ui_.showToast(QStringLiteral("Kaydedildi"), kToastSeconds);
        } catch (const std::exception &) {
            // The user's file is kept; only the text reaches them.
            ui_.showFailureToast(QStringLiteral("Dosya kaydedilemedi."), kToastSeconds);
        }
    }
    // Closing comes last because the row's finished() handler cancels the export and its plain
    // copy goes with it, while the delivery above still needs that file. A cancelled panel and a
    // failed copy close the sheet too.
    reject();
}

void AttachmentExportSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AttachmentColours::of(appearanceOf(this)).page);
}

// ---- File row ----------------------------------------------------------------

NoteFileRow::NoteFileRow(AppModel &app, UIState &ui, QString noteID, AttachmentMeta meta, bool canDelete,
    QString saveIcon, QString saveLabel, QWidget *parent)
    : QWidget(parent)
    , app_(app)
    , ui_(ui)
    , noteID_(std::move(noteID))
    , meta_(std::move(meta))
    , canDelete_(canDelete)
    , saveIcon_(std::move(saveIcon))
    , picker_(AttachmentExportSheet::standardPicker())
    , model_(&app)
{
    setObjectName(QStringLiteral("noteFileRow"));
    setAccessibleName(meta_.name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(12);
    icon_ = new QLabel(this);
    icon_->setFixedWidth(24);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = textLabel(this, 14.5, QFont::Medium);
    name_->setText(meta_.name);
    name_->setWordWrap(true);
    name_->setMaximumHeight(QFontMetrics(name_->font()).lineSpacing() * 2 + 2);
    size_ = textLabel(this, 12.5, QFont::Normal);
    size_->setText(byteCountText(meta_.size));
    texts->addWidget(name_);
    texts->addWidget(size_);
    row->addLayout(texts, 1);
    save_ = new RowIconButton(saveIcon_, saveLabel, this);
    row->addWidget(save_);
    connect(save_, &QAbstractButton::clicked, this, &NoteFileRow::openExport);
    // Without the right to delete there is no button at all: delete_ stays null, and so does what
    // deleteButton() returns.
    if (canDelete_) {
        delete_ = new RowIconButton(QStringLiteral("trash"), QStringLiteral("Eki sil"), this);
        row->addWidget(delete_);
        connect(delete_, &QAbstractButton::clicked, this, &NoteFileRow::askDelete);
    }
    // Has to follow the creation of the labels, which it colours without testing for null.
    applyTheme();
}

// Both sheets are created with the window, not the row, so they would outlive the row unless
// removed here. The finished() handler is bound to the row and can no longer run, so the export is
// cancelled here as well. model_ is used instead of app_ because the model may already be gone.
NoteFileRow::~NoteFileRow()
{
    if (sheet_) {
        // The sheet goes with the row: so does its plain copy.
        if (model_)
            if (AttachmentExportFeature *exports = model_->attachmentExports())
                exports->cancel();
        sheet_->deleteLater();
    }
    if (confirm_)
        confirm_->deleteLater();
}

// Opens at most one export sheet for the row; a click while sheet_ is set does nothing.
void NoteFileRow::openExport()
{
    if (sheet_)
        return;
    sheet_ = new AttachmentExportSheet(app_, ui_, noteID_, meta_, QStringLiteral("Kaydet"), picker_, window());
    QPointer<AppModel> model(&app_);
    // However the sheet closes, the export stops and its plain copy goes.
    connect(sheet_, &QDialog::finished, this, [this, model] {
        if (model)
            if (AttachmentExportFeature *exports = model->attachmentExports())
                exports->cancel();
        if (sheet_)
            sheet_->deleteLater();
        // The deletion above is deferred, so the guarded pointer would stay set until then and a
        // quick second click would be ignored.
        sheet_ = nullptr;
    });
    // open() returns at once, unlike exec(), so the row handles the result in the connection
    // above.
    sheet_->open();
}

// Asks before deleting. canDelete_ is tested again because this method can be reached without the
// button.
void NoteFileRow::askDelete()
{
    if (!canDelete_ || confirm_)
        return;
    confirm_ = new ConfirmSheet(QStringLiteral("Ek silinsin mi?"), QStringLiteral("Bu işlem geri alınamaz."),
        { { QStringLiteral("Sil"), ConfirmRole::destructive, QStringLiteral("deleteAttachment") },
            { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancel") } },
        window());
    QPointer<ConfirmSheet> sheet = confirm_;
    QPointer<NoteFileRow> self(this);
    connect(sheet, &ConfirmSheet::finished, this, [self, sheet](QAbstractButton *clicked) {
        // A null button means that the sheet closed without a choice, which counts as no. Only the
        // destructive role deletes.
        const bool remove = sheet && clicked && sheet->roleOf(clicked) == ConfirmRole::destructive;
        if (sheet)
            sheet->deleteLater();
        if (!self)
            return;
        // Cleared first so that the row can ask again if the removal fails. The removal is the
        // last step because the row may go away with the attachment.
        self->confirm_ = nullptr;
        if (remove)
            self->removeAttachment();
    });
    confirm_->present();
}

void NoteFileRow::removeAttachment()
{
    try {
        // No vault means the app is locked; throwing here sends that case to the same toast as a
        // failure inside the vault.
        Vault *vault = app_.vault();
        if (!vault)
            throw AttachmentException(AttachmentError::locked);
        // The row goes away with the descriptor; the encrypted file stays
        // in the store until the clean-up removes it.
        vault->removeAttachment(noteID_, meta_.id);
    } catch (const std::exception &) {
        ui_.showFailureToast(QStringLiteral("Ek silinemedi."), kToastSeconds);
    }
}

// Refreshes what keeps its colour between paints: the two label colours and the icon's pixmap. The
// buttons and the background look theirs up while painting.
void NoteFileRow::applyTheme()
{
    const AttachmentColours c = AttachmentColours::of(appearanceOf(this));
    setTextColour(name_, c.primary);
    setTextColour(size_, c.muted);
    icon_->setPixmap(symbolPixmap(QStringLiteral("file"), 18, c.secondary, devicePixelRatioF()));
}

void NoteFileRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyTheme();
    QWidget::changeEvent(event);
}

void NoteFileRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AttachmentColours c = AttachmentColours::of(appearanceOf(this));
    QPainterPath shape;
    // A 1 pixel pen is centred on its path, so the half pixel inset keeps the border whole. At
    // width 100 the path runs from 0.5 to 99.5 and the stroke fills 0 to 1 and 99 to 100.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, c.page);
    p.setPen(QPen(c.tileBorder, 1));
    p.drawPath(shape);
}

} // namespace pellum
