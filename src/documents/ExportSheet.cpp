/*
 * Shows two dialogs: one that picks a format, runs an export and saves the result, and one that
 * warns before a text is shared. The export sheet follows the controller's phase: startExport()
 * hands over a job, phaseChanged reaches followPhase(), and showPhase() builds the screen for the
 * phase it finds. A finished run goes through save(), which asks for a place, delivers the file on
 * a worker thread and ends in delivered(). The flags choosing_, saving_ and closing_ keep these
 * steps from overlapping, and done() resets the controller as the sheet closes.
 */
#include "documents/ExportSheet.h"

#include "app/model/AppModel.h"
#include "app/model/UIState.h"
#include "app/ui/AppStyle.h"
#include "app/ui/Callout.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "documents/ExportText.h"
#include "platform/MemoryFile.h"
#include "platform/ThreadPools.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/EmailComposer.h"
#include "vault/Vault.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>

namespace pellum {
namespace {

// Both the format screen and ShareWarningSheet show this text, so a change here reaches both.
const QString kWarning = QStringLiteral("Dışa aktarılan dosya şifresizdir. Açan herkes içeriğini görebilir.");

Callout *callout(const QString &text, const QColor &tint, QWidget *parent)
{
    auto *box = new Callout(QStringLiteral("alert-triangle"), text, tint, parent);
    box->setAppearance(markdownAppearance(appearanceOf(parent)));
    return box;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

} // namespace

// ---- ExportFormatRow ---------------------------------------------------------

ExportFormatRow::ExportFormatRow(ExportFormat format, QWidget *parent)
    : QAbstractButton(parent)
    , format_(format)
{
    // Auto-exclusive works among buttons with the same parent: buildIdle() puts the rows in one
    // box, so checking one unchecks the others.
    setCheckable(true);
    setAutoExclusive(true);
    setText(ExportSheet::formatTitle(format));
    setAccessibleName(text());
    setFont(themeFont(15, QFont::Normal));
    // The application's focus ring goes round the row.
    setProperty(kFocusRingRadiusProperty, 8.0);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ExportFormatRow::setSeparated(bool separated)
{
    separated_ = separated;
    update();
}

QSize ExportFormatRow::sizeHint() const
{
    return { 200, 44 };
}

// The text starts at 14 + 18 + 12 = 44 pixels, after the margin, the icon and a gap, and ends 14
// pixels before the right edge. A row 200 pixels wide leaves 200 - 44 - 14 = 142 for the title,
// which is elided beyond that.
void ExportFormatRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = windowPalette(this);
    const QRect r = rect();
    const bool chosen = isChecked();
    const QIcon icon = symbolIcon(chosen ? QStringLiteral("circle-dot") : QStringLiteral("circle"),
        chosen ? palette.accent : palette.textTertiary);
    const int side = 18;
    icon.paint(&p, QRect(14, (r.height() - side) / 2, side, side));
    p.setPen(palette.ink);
    p.setFont(font());
    p.drawText(QRect(14 + side + 12, 0, r.width() - (14 + side + 12) - 14, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
        fontMetrics().elidedText(text(), Qt::ElideRight, r.width() - (14 + side + 12) - 14));
    // The line between rows: the softer divider, not the box's outline.
    if (separated_)
        p.fillRect(QRect(0, r.height() - 1, r.width(), 1), palette.fill);
}

// The box around the format rows: the sheet's fill with a hairline.
class FormatBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &palette = windowPalette(this);
        // The half-pixel inset puts a one-pixel outline on pixel centres, so antialiasing does not
        // spread it over two rows of pixels.
        paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.surface, 12, palette);
    }
};

// ---- ExportSheet -------------------------------------------------------------

ExportSheet::ExportSheet(AppModel &app, UIState &ui, const FeatureSheets::NoteExportScope &request, QWidget *parent)
    : Sheet(parent)
    , app_(app)
    , ui_(ui)
    , request_(request)
    , controller_(dynamic_cast<ExportController *>(app.exports()))
{
    setSheetSize(QSize(440, 480));
    setTitle(QStringLiteral("Dışa aktar"));
    const Palette &palette = windowPalette(this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
    title_ = plainTextLabel(QStringLiteral("Dışa aktar"), 20, QFont::DemiBold, palette.ink, this);
    column_->addWidget(title_);
    subtitle_ = plainTextLabel(subtitle(), 14, QFont::Normal, palette.textSecondary, this);
    subtitle_->setMaximumHeight(subtitle_->fontMetrics().lineSpacing() * 2 + 2);
    column_->addWidget(subtitle_);
    // The cast gives null when the app's exporter is of another type. The sheet still opens then,
    // stays on the idle screen, and startExport() answers with the error message.
    if (controller_) {
        connect(controller_, &ExportController::phaseChanged, this, &ExportSheet::followPhase);
        // Only a change starts the save by itself, never the phase found.
        const ExportPhase &phase = controller_->phase();
        if (phase.kind == ExportPhase::Kind::finished && phase.output.missing.empty())
            autoSaved_ = phase.output;
    }
    // Before an export, Return starts it with the format chosen and Escape
    // closes the sheet; after it has started neither does anything.
    SheetKeys *keys = setKeys(nullptr, nullptr);
    keys->setPresses(SheetKeys::Presses::givenOnly);
    keys->setDefaultAction([this] { startExport(); });
    keys->setCancelAction([this] { reject(); });
    keys->setBusy([this] { return controller_ && controller_->phase().kind != ExportPhase::Kind::idle; });
    // The sheet goes with the vault it shows.
    connect(&app_, &AppModel::vaultChanged, this, [this] {
        if (!app_.vault())
            reject();
    });
    // Comes last because showPhase() adds its screen to column_ and reads the format, the message
    // and the controller.
    showPhase();
}

// Covers a sheet that is destroyed without being closed, for example along with its parent. After
// done() has run, closing_ is set and the controller was already reset there, so it is not reset a
// second time.
ExportSheet::~ExportSheet()
{
    if (controller_ && !closing_)
        controller_->reset();
}

QString ExportSheet::formatTitle(ExportFormat format)
{
    switch (format) {
    case ExportFormat::pdf:
        return QStringLiteral("PDF");
    case ExportFormat::docx:
        return QStringLiteral("Word (.docx)");
    case ExportFormat::md:
        return QStringLiteral("Markdown (.md)");
    case ExportFormat::txt:
        return QStringLiteral("Düz metin (.txt)");
    }
    return {};
}

// The choice lives in format_ and not in the rows, which are destroyed whenever the screen is
// rebuilt. On the other screens rows_ is empty and only the field changes.
void ExportSheet::setFormat(ExportFormat format)
{
    format_ = format;
    for (ExportFormatRow *row : rows_)
        row->setChecked(row->format() == format);
}

// request_.value is a notebook's name when request_.notebook is set and a note's id otherwise. A
// notebook "İş" with three active notes reads "İş · 3 not"; without a vault the count is 0, and a
// note that is not found gives an empty line.
QString ExportSheet::subtitle() const
{
    const Vault *vault = app_.vault();
    if (!request_.notebook) {
        if (!vault)
            return {};
        const std::optional<Note> note = vault->note(request_.value);
        return note ? cleanNoteTitle(note->payload.title) : QString();
    }
    qsizetype count = 0;
    if (vault) {
        for (const Note &note : vault->activeNotes())
            count += note.payload.notebook == request_.value ? 1 : 0;
    }
    return request_.value + QStringLiteral(" · ") + QString::number(count) + QStringLiteral(" not");
}

bool ExportSheet::running() const
{
    return controller_ && controller_->phase().kind == ExportPhase::Kind::running;
}

// Builds the job from the vault as it is at the moment of the press. The job holds its own copies
// of title, body and attachment list, so later edits to a note do not reach a run under way. On
// success nothing is drawn here: the screen changes when the controller reports its new phase.
void ExportSheet::startExport()
{
    // An error from an earlier press must not stay on the screen when this one succeeds or fails
    // differently.
    message_.clear();
    const Vault *vault = app_.vault();
    if (!vault) {
        showPhase();
        return;
    }
    std::optional<ExportJob> job;
    if (request_.notebook) {
        job = ExportJob::make(request_.value, format_, *vault);
    } else {
        const std::optional<Note> note = vault->note(request_.value);
        // A note can still be found while it is marked deleted; it then gives no job and ends in
        // the same message as a missing note.
        if (note && !note->deleted)
            job = ExportJob { ExportJob::NoteScope { ExportNote::fromNote(*note) }, format_ };
    }
    // One message covers a missing note, an empty notebook and an absent controller. The idle
    // screen has to be rebuilt to show it, because buildIdle() adds the message label only when
    // there is a text.
    if (!job || job->notes().empty() || !controller_) {
        message_ = ExportError(ExportError::Kind::noNotes).errorDescription();
        showPhase();
        return;
    }
    controller_->start(*job);
}

// Runs on every phase change, so it must tell a new output from one it has already offered.
// autoSaved_ holds the last clean output: the first finished signal differs from it and starts a
// save, a repeated signal is equal and does nothing, and a running phase sets it back to empty. An
// output with missing attachments never counts as clean, so the user reads the list and presses
// "Kaydet".
void ExportSheet::followPhase()
{
    showPhase();
    if (!controller_)
        return;
    // A clean export goes straight to the save panel, once per output.
    const ExportPhase &phase = controller_->phase();
    std::optional<ExportOutput> clean;
    if (phase.kind == ExportPhase::Kind::finished && phase.output.missing.empty())
        clean = phase.output;
    if (clean != autoSaved_) {
        autoSaved_ = clean;
        // Queued so that the controller's signal returns before a panel opens. The copy of the
        // output keeps its memory file held until the call runs, and the call is dropped if the
        // sheet is destroyed first.
        if (clean)
            QMetaObject::invokeMethod(this, [this, output = *clean] { save(output); }, Qt::QueuedConnection);
    }
}

QHBoxLayout *ExportSheet::buttonRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    return row;
}

// Replaces the whole screen for the current phase, except when a running export merely moves on.
// shown_ records which phase the screen was built for; changeEvent() empties it to force a
// rebuild.
void ExportSheet::showPhase()
{
    const ExportPhase phase = controller_ ? controller_->phase() : ExportPhase::idle();
    // A running export moves its bar and count on the screen it has: a
    // press on "Vazgeç" whose release comes after a step still stops it.
    if (screen_ && shown_ == ExportPhase::Kind::running && phase.kind == ExportPhase::Kind::running) {
        updateRunning(phase.done, phase.total);
        return;
    }
    // The old screen often holds the very button whose click led here, as when "Dışa aktar" starts
    // a run, so deleting it at once would destroy an object still emitting its signal. It is
    // hidden straight away because deleteLater() leaves it in place until control returns to the
    // event loop.
    if (screen_) {
        column_->removeWidget(screen_);
        screen_->deleteLater();
        screen_->hide();
    }
    // These point into the old screen. Each build function sets just the ones it uses, and save()
    // tests primary_ for null.
    rows_.clear();
    primary_ = nullptr;
    secondary_ = nullptr;
    progress_ = nullptr;
    status_ = nullptr;
    screen_ = new QWidget(this);
    column_->addWidget(screen_, 1);
    shown_ = phase.kind;
    switch (phase.kind) {
    case ExportPhase::Kind::idle:
        buildIdle();
        break;
    case ExportPhase::Kind::running:
        buildRunning(phase.done, phase.total);
        break;
    case ExportPhase::Kind::finished:
        buildFinished(phase.output);
        break;
    case ExportPhase::Kind::failed:
        buildFailed(phase.message);
        break;
    }
    screen_->show();
}

void ExportSheet::buildIdle()
{
    const Palette &palette = windowPalette(this);
    auto *layout = new QVBoxLayout(screen_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *box = new FormatBox(screen_);
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const ExportFormat format : allExportFormats()) {
        auto *row = new ExportFormatRow(format, box);
        row->setChecked(format == format_);
        // Plain text is the last entry of allExportFormats(), so the bottom row gets no line. A
        // format added after it would have to take over this condition.
        row->setSeparated(format != ExportFormat::txt);
        // clicked comes from the user's press and not from setChecked(), so setFormat() can check
        // the rows without calling itself again.
        connect(row, &QAbstractButton::clicked, this, [this, format] { setFormat(format); });
        rows->addWidget(row);
        rows_.push_back(row);
    }
    layout->addWidget(box);
    layout->addWidget(callout(kWarning, palette.warning, screen_));
    if (!message_.isEmpty()) {
        status_ = plainTextLabel(message_, 13, QFont::Normal, palette.danger, screen_);
        layout->addWidget(status_);
    }
    layout->addStretch(1);
    auto *row = buttonRow();
    secondary_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), screen_);
    primary_ = new StyledButton(QStringLiteral("Dışa aktar"), ButtonStyle::primary(44), screen_);
    connect(secondary_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(primary_, &QAbstractButton::clicked, this, &ExportSheet::startExport);
    row->addWidget(secondary_, 1);
    row->addWidget(primary_, 1);
    layout->addLayout(row);
}

void ExportSheet::buildRunning(int done, int total)
{
    const Palette &palette = windowPalette(this);
    auto *layout = new QVBoxLayout(screen_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    progress_ = new QProgressBar(screen_);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(8);
    layout->addWidget(progress_);
    status_ = plainTextLabel(QString(), 14, QFont::Normal, palette.textSecondary, screen_);
    layout->addWidget(status_);
    layout->addStretch(1);
    // Needs progress_ and status_, so it follows the creation of both; the label starts out empty
    // and gets its text here.
    updateRunning(done, total);
    secondary_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), screen_);
    connect(secondary_, &QAbstractButton::clicked, this, [this] {
        if (controller_)
            controller_->reset();
        reject();
    });
    layout->addWidget(secondary_);
}

// Called for the first screen and again at each step, on the same widgets. A total below 1 means
// that no count is known yet: the range 0 to 0 turns QProgressBar into a busy indicator, and the
// text has no numbers. With done 3 and total 12 the bar stands at a quarter and the text reads
// "Hazırlanıyor… 3/12".
void ExportSheet::updateRunning(int done, int total)
{
    if (total < 1) {
        progress_->setRange(0, 0);
    } else {
        progress_->setRange(0, total);
        progress_->setValue(done);
    }
    status_->setText(total < 1
            ? QStringLiteral("Hazırlanıyor…")
            : QStringLiteral("Hazırlanıyor… %1/%2").arg(QString::number(done), QString::number(total)));
}

// Has two forms: a short line when nothing was left out, or a warning with a scrolling list of the
// attachments that are missing. The buttons are the same in both.
void ExportSheet::buildFinished(const ExportOutput &output)
{
    const Palette &palette = windowPalette(this);
    auto *layout = new QVBoxLayout(screen_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (output.missing.empty()) {
        status_ = plainTextLabel(QStringLiteral("Dosya hazır."), 14, QFont::Normal, palette.textSecondary, screen_);
        layout->addWidget(status_);
    } else {
        layout->addWidget(callout(QStringLiteral("Şu ekler alınamadı, dışa aktarma onlarsız tamamlandı:"), palette.warning, screen_));
        auto *scroll = new QScrollArea(screen_);
        scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through the form, not to its frame
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget() turns on the list's own background fill, so the colours it
        // inherits have to match the sheet's surface or the list would stand out as a box.
        QPalette surface = scroll->palette();
        surface.setColor(QPalette::Window, palette.surface);
        surface.setColor(QPalette::Base, palette.surface);
        scroll->setPalette(surface);
        auto *list = new QWidget;
        list->setAutoFillBackground(false);
        auto *entries = new QVBoxLayout(list);
        entries->setContentsMargins(0, 0, 0, 0);
        entries->setSpacing(10);
        for (const ExportMissing &missing : output.missing) {
            auto *entry = new QVBoxLayout;
            entry->setSpacing(2);
            entry->addWidget(plainTextLabel(missing.name, 14, QFont::Medium, palette.ink, list));
            entry->addWidget(plainTextLabel(missing.noteTitle + QStringLiteral(" · ") + missing.reason, 12.5, QFont::Normal,
                palette.textTertiary, list));
            entries->addLayout(entry);
        }
        entries->addStretch(1);
        // The list was made without a parent; the scroll area becomes its owner here.
        scroll->setWidget(list);
        layout->addWidget(scroll, 1);
    }
    // With a list, the scroll area already takes the spare height through its stretch of 1.
    // Without one, this stretch pushes the buttons to the bottom.
    layout->addStretch(output.missing.empty() ? 1 : 0);
    auto *row = buttonRow();
    secondary_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), screen_);
    primary_ = new StyledButton(QStringLiteral("Kaydet"), ButtonStyle::primary(44), screen_);
    connect(secondary_, &QAbstractButton::clicked, this, &QDialog::reject);
    // The output is captured by value, because the parameter refers to showPhase()'s local copy of
    // the phase, which is gone by the time of the click.
    connect(primary_, &QAbstractButton::clicked, this, [this, output] { save(output); });
    // A palette change can rebuild this screen while the panel is open or a delivery runs; the new
    // button must then start out disabled as well.
    primary_->setEnabled(!saving_ && !choosing_);
    row->addWidget(secondary_, 1);
    row->addWidget(primary_, 1);
    layout->addLayout(row);
}

void ExportSheet::buildFailed(const QString &message)
{
    const Palette &palette = windowPalette(this);
    auto *layout = new QVBoxLayout(screen_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(callout(message, palette.danger, screen_));
    layout->addStretch(1);
    secondary_ = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::secondary(44), screen_);
    connect(secondary_, &QAbstractButton::clicked, this, &QDialog::reject);
    layout->addWidget(secondary_);
}

// Returns before anything is saved; the rest happens in callbacks. choosing_ is set from here
// until a place is chosen or refused, then saving_ until delivered() runs. A refused or empty
// place closes the sheet, which also gives up the finished export.
void ExportSheet::save(const ExportOutput &output)
{
    // One save at a time: a panel or a delivery under way takes no other.
    if (saving_ || choosing_ || closing_)
        return;
    choosing_ = true;
    if (primary_)
        primary_->setEnabled(false);
    const QString proposed = output.name;
    const QString source = output.file;
    // Held until the delivery has read it; a reset meanwhile empties it
    // and the delivery then fails.
    const std::shared_ptr<platform::MemoryFile> memory = output.memory;
    const qint64 size = output.size;
    // The answer may come after the sheet is gone, so the callback looks at this guarded pointer
    // before touching any member.
    QPointer<ExportSheet> self(this);
    auto chosen = [self, source, memory, size](std::optional<QString> place) {
        if (!self)
            return;
        self->choosing_ = false;
        if (!place || place->isEmpty()) {
            self->reject();
            return;
        }
        self->saving_ = true;
        auto *watcher = new QFutureWatcher<bool>(self);
        connect(watcher, &QFutureWatcher<bool>::finished, self, [self, watcher] {
            watcher->deleteLater();
            if (self)
                self->delivered(watcher->result());
        });
        const QString destination = *place;
        // Runs on a worker thread and therefore uses copies alone, never the sheet. memory is not
        // read by name but must be captured, since the source path is readable only while that
        // file is held. An exception becomes false here, and the watcher carries the result back
        // to the sheet's thread.
        watcher->setFuture(QtConcurrent::run(platform::jobPool(), [source, memory, size, destination] {
            try {
                ExportTempFiles::deliver(source, destination, size);
                return true;
            } catch (const std::exception &) {
                // The user sees "Dosya kaydedilemedi."; the old file is kept.
                return false;
            }
        }));
    };
    // When set, pickPlace_ takes the place of the file dialog and gets the same callback, with
    // std::nullopt or an empty string standing for a refusal.
    if (pickPlace_) {
        pickPlace_(this, proposed, std::move(chosen));
        return;
    }
    QFileDialog *panel = makeFileDialog(FileDialogKind::noteExport, this, QString(), proposed);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    // The proposed name decides the filter: "Plan.zip" offers zip files, "Plan.pdf" PDF files.
    const QString suffix = QFileInfo(proposed).suffix();
    panel->setNameFilter(nameFilterOfSuffix(suffix));
    panel->selectFile(proposed);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel_ = panel;
    // An accepted panel emits fileSelected and then finished, and finished alone means it was
    // dismissed. The flag stops the second signal from being taken for a refusal. It is shared
    // because each lambda holds its own copy of the pointer.
    auto answered = std::make_shared<bool>(false);
    connect(panel, &QFileDialog::fileSelected, this, [answered, chosen](const QString &file) {
        *answered = true;
        chosen(file);
    });
    connect(panel, &QDialog::finished, this, [answered, chosen] {
        if (!*answered) {
            *answered = true;
            chosen(std::nullopt);
        }
    });
    // open() returns at once, so the answer arrives through the two signals above.
    panel->open();
}

// saving_ has to fall before reject(), because done() returns without closing while it is set. The
// sheet closes after a failure too, and the toast is what tells the user which it was.
void ExportSheet::delivered(bool ok)
{
    saving_ = false;
    if (ok)
        ui_.showToast(QStringLiteral("Kaydedildi"), 1.8);
    else
        ui_.showFailureToast(QStringLiteral("Dosya kaydedilemedi."), 1.8);
    reject();
}

// reject() ends up here, so Escape, the buttons and a vanished vault share one way out. closing_
// is set before anything else is touched: resetting the controller or closing the panel can call
// back into the sheet, and a second call then returns at once. It also makes a queued save() do
// nothing.
void ExportSheet::done(int result)
{
    if (closing_)
        return;
    // A delivery under way finishes first; it closes the sheet itself.
    if (saving_)
        return;
    closing_ = true;
    if (panel_) {
        // The connections are cut before the panel is rejected; otherwise its finished signal
        // would run the save callback, which would try to reject the sheet again.
        QFileDialog *panel = panel_;
        panel_ = nullptr;
        panel->disconnect(this);
        panel->reject();
    }
    if (controller_)
        controller_->reset();
    Sheet::done(result);
}

// Closing the window is refused while an export runs or a file is being delivered. A run is
// stopped with "Vazgeç", which resets the controller first.
void ExportSheet::closeEvent(QCloseEvent *event)
{
    if (running() || saving_) {
        event->ignore();
        return;
    }
    Sheet::closeEvent(event);
}

void ExportSheet::changeEvent(QEvent *event)
{
    Sheet::changeEvent(event);
    // A new appearance: the texts and the screen take its colours.
    if (event->type() == QEvent::PaletteChange && column_) {
        const Palette &palette = windowPalette(this);
        setTextColour(title_, palette.ink);
        setTextColour(subtitle_, palette.textSecondary);
        // Without this, showPhase() would take its shortcut for a running export and keep widgets
        // in the old colours. The chosen format and the error message are fields, so they survive
        // the rebuild.
        shown_.reset();
        showPhase();
    }
}

void ExportSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), windowPalette(this).surface);
}

// Collects the texts of the current phase's screen; the sheet's title and subtitle lie outside
// screen_ and are not included. isVisibleTo() asks whether a widget would show if screen_ did, so
// the result does not depend on the sheet being on screen.
QStringList ExportSheet::screenTexts() const
{
    QStringList out;
    if (!screen_)
        return out;
    for (const QWidget *w : screen_->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(screen_))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(w))
            out << label->text();
        else if (const auto *box = qobject_cast<const Callout *>(w))
            out << box->text().text;
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            out << button->text();
    }
    return out;
}

// ---- ShareWarningSheet -------------------------------------------------------

ShareWarningSheet::ShareWarningSheet(const QString &text, QWidget *parent)
    : Sheet(parent)
    , text_(text)
{
    setSheetSize(QSize(420, 220));
    setTitle(QStringLiteral("Paylaş"));
    const Palette &palette = windowPalette(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    title_ = plainTextLabel(QStringLiteral("Paylaş"), 20, QFont::DemiBold, palette.ink, this);
    column->addWidget(title_);
    // Kept in a field because changeEvent() swaps this box for a new one.
    warning_ = callout(kWarning, palette.warning, this);
    column->addWidget(warning_);
    column->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    close_ = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::secondary(44), this);
    share_ = new StyledButton(QStringLiteral("Paylaş"), ButtonStyle::primary(44), this);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(share_, &QAbstractButton::clicked, this, &ShareWarningSheet::openPicker);
    row->addWidget(close_, 1);
    row->addWidget(share_, 1);
    column->addLayout(row);
}

// An open menu is closed first, so that a second press does not leave two of them. The menu
// deletes itself on closing, and popup() returns at once, with the menu placed under the lower
// left corner of the share button.
void ShareWarningSheet::openPicker()
{
    if (picker_)
        picker_->close();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString text = text_;
    menu->addAction(QStringLiteral("&Panoya kopyala"), menu, [text] { Clipboard::shared().copy(text, false); });
    menu->addAction(QStringLiteral("&E-postayla gönder"), menu, [text] {
        // The second argument opens a mailto link as another way to send the text.
        // Percent-encoding keeps the body whole: "a&b" becomes "a%26b", where a bare "&" would end
        // the body and begin a new field.
        platform::composeEmail(text, [text] {
            QDesktopServices::openUrl(
                QUrl::fromEncoded(QByteArrayLiteral("mailto:?body=") + QUrl::toPercentEncoding(text)));
        });
    });
    picker_ = menu;
    menu->popup(share_->mapToGlobal(QPoint(0, share_->height())));
}

void ShareWarningSheet::changeEvent(QEvent *event)
{
    Sheet::changeEvent(event);
    // warning_ is tested because a palette change can arrive before the constructor has made the
    // box.
    if (event->type() == QEvent::PaletteChange && warning_) {
        const Palette &palette = windowPalette(this);
        setTextColour(title_, palette.ink);
        Callout *fresh = callout(kWarning, palette.warning, this);
        // replaceWidget() puts the new box in the same place in the column and hands back the old
        // layout item, which the caller must delete. The old box itself is not deleted with that
        // item, so it goes separately.
        delete layout()->replaceWidget(warning_, fresh);
        delete warning_;
        warning_ = fresh;
    }
}

void ShareWarningSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), windowPalette(this).surface);
}

// Hands FeatureSheets the functions that create both dialogs, so code that opens them need not
// know their classes. The export function returns null when the app's exporter is not an
// ExportController, and a caller must expect that.
void installNoteExportSheets(FeatureSheets &sheets)
{
    sheets.installNoteExport(
        [](AppModel &app, UIState &ui, const FeatureSheets::NoteExportScope &scope, QWidget *parent) -> QDialog * {
            if (!dynamic_cast<ExportController *>(app.exports()))
                return nullptr;
            return new ExportSheet(app, ui, scope, parent);
        });
    sheets.installShareWarning(
        [](const QString &text, QWidget *parent) -> QDialog * { return new ShareWarningSheet(text, parent); });
}

} // namespace pellum
