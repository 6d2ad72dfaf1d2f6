/*
 * Draws the export form and the finished page, and passes the user's choices to
 * PasswordExportController. build creates all widgets with the colours of the current appearance,
 * and refresh sets their texts, visibility and enabled states from the controller's state. The
 * controller answers with signals: changed runs refresh, destinationNeeded opens the save panel,
 * and closeRequested ends the dialog. The ways of closing meet in done, which empties the password
 * field and tells the controller that the sheet is gone.
 */
#include "passwordio/PasswordExportSheet.h"

#include "app/ui/Callout.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "passwordio/SheetParts.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace pellum {

namespace {

// Shown twice: on the form before the export and again beside the summary, when the file exists.
constexpr char16_t kWarning[]
    = u"Bu dosya tüm parolalarını düz metin içerir. Açan herkes görebilir. Excel gibi programlarda açma, işin bitince sil.";

// One layout choice: the chosen mark, the title and the explanation in a
// card; the whole card answers clicks.
class FormatRow : public QAbstractButton {
public:
    FormatRow(QString title, QString explanation, QWidget *parent)
        : QAbstractButton(parent)
        , title_(std::move(title))
        , explanation_(std::move(explanation))
    {
        setCheckable(true);
        setAccessibleName(title_);
        setAccessibleDescription(explanation_);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The height is both text lines, a gap of 2 and 24 for the margins, but at least 44. Lines of
    // 18 and 16 give 18 + 2 + 16 + 24 = 60. The fixed vertical policy keeps the row at this
    // height.
    QSize sizeHint() const override
    {
        const int h = QFontMetrics(themeFont(15, QFont::Medium)).height() + 2
            + QFontMetrics(themeFont(13, QFont::Normal)).height() + 24;
        return { 300, std::max(44, h) };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = Palette::of(appearanceOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts a one-pixel edge on pixel centres, so that it stays sharp with
        // antialiasing.
        paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.field, 12, palette);
        const bool chosen = isChecked();
        const int side = 18;
        const QPixmap mark = symbolPixmap(chosen ? QStringLiteral("circle-dot") : QStringLiteral("circle"),
            side, chosen ? palette.accent : palette.textTertiary, devicePixelRatioF());
        // Set after the card is painted, so a disabled row dims its mark and texts but not its
        // background.
        if (!isEnabled())
            p.setOpacity(0.5);
        // The source rectangle is in the pixmap's own pixels and the target in logical ones: on a
        // screen of ratio 2, a mark of 36 pixels fills the 18 units.
        p.drawPixmap(QRectF(12, (height() - side) / 2.0, side, side), mark, QRectF(QPointF(0, 0), QSizeF(mark.size())));
        const QFont titleFont = themeFont(15, QFont::Medium);
        const QFont explanationFont = themeFont(13, QFont::Normal);
        const int titleLine = QFontMetrics(titleFont).height();
        const int explanationLine = QFontMetrics(explanationFont).height();
        // Centres both lines as one block. In a row 60 high with lines of 18 and 16 the block
        // starts at (60 - 18 - 2 - 16) / 2 = 12.
        const int top = (height() - titleLine - 2 - explanationLine) / 2;
        const int left = 12 + side + 12;
        p.setFont(titleFont);
        p.setPen(palette.ink);
        p.drawText(QRect(left, top, width() - left - 12, titleLine), Qt::AlignLeft | Qt::AlignVCenter, title_);
        p.setFont(explanationFont);
        p.setPen(palette.textSecondary);
        p.drawText(QRect(left, top + titleLine + 2, width() - left - 12, explanationLine),
            Qt::AlignLeft | Qt::AlignVCenter, explanation_);
    }

private:
    QString title_;
    QString explanation_;
};

} // namespace

// The controller and the timer are children of the sheet and exist before build runs, since build
// ends in refresh, which uses both.
PasswordExportSheet::PasswordExportSheet(
    PasswordViewHost &host, PasswordExportController::Environment environment, QWidget *parent)
    : Sheet(parent)
    , controller_(new PasswordExportController(host, std::move(environment), this))
    , spin_(new QTimer(this))
{
    setSheetSize(QSize(480, 560));
    setTitle(QStringLiteral("Parolaları dışa aktar"));
    // Return belongs to the password field (it starts the export) and
    // presses no button; Escape closes the sheet, except while work runs
    // (closing it from the code still works).
    SheetKeys *keys = setKeys(nullptr, nullptr);
    keys->setPresses(SheetKeys::Presses::givenOnly);
    keys->setCancelAction([this] { reject(); });
    keys->setBusy([this] { return controller_->busy(); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through the form, not to its frame
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    content_ = new QWidget(this);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(18);
    scroll->setWidget(content_);
    // setWidget turns the fill on: the sheet's own background shows through.
    content_->setAutoFillBackground(false);

    // Each tick turns the spinner by 30 degrees, so a full turn takes 12 ticks, or 960 ms.
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, &PasswordExportSheet::turnSpinner);
    connect(controller_, &PasswordExportController::changed, this, &PasswordExportSheet::refresh);
    connect(controller_, &PasswordExportController::destinationNeeded, this, &PasswordExportSheet::showPanel);
    // The panel's reject comes back as a cancelled destination, which the controller ignores
    // because it has already marked the panel as closed.
    connect(controller_, &PasswordExportController::panelCancelRequested, this, [this] {
        if (panel_)
            panel_->reject();
    });
    connect(controller_, &PasswordExportController::closeRequested, this, [this] { done(Rejected); });
    build();
}

// The controller is a child and still alive here, as are the members its signals reach; both would
// be too late in the base destructor. The panel may already have deleted itself, in which case the
// QPointer is null and the delete does nothing.
PasswordExportSheet::~PasswordExportSheet()
{
    controller_->disappear();
    delete panel_.data();
}

QAbstractButton *PasswordExportSheet::formatButton(PasswordCSVFormat format) const
{
    return format == PasswordCSVFormat::apple ? apple_ : google_;
}

// Replaces the whole content, at construction and again when the palette changes, because the
// colours are fixed in the widgets as they are made. The member pointers then refer to the new
// widgets, so no one may keep the old ones.
void PasswordExportSheet::build()
{
    // Palette changes that arrive while the widgets are being made must not start another build;
    // changeEvent checks this flag.
    building_ = true;
    const auto done = qScopeGuard([this] { building_ = false; });
    // Taken before the old field goes, so a change of appearance does not cost the user the typed
    // password.
    const QString typed = master_ ? master_->text() : QString();
    while (QLayoutItem *item = column_->takeAt(0)) {
        // Deletion is put off because the rebuild can run inside an event of these widgets; hiding
        // takes them off the screen until then. The stretch at the end has no widget, only its
        // layout item.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const Palette &palette = Palette::of(appearanceOf(this));

    auto *header = new QWidget(content_);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    auto *symbol = new QLabel(header);
    symbol->setPixmap(symbolPixmap(QStringLiteral("share"), 20, palette.accent, devicePixelRatioF()));
    headerRow->addWidget(symbol);
    headerRow->addWidget(
        plainTextLabel(QStringLiteral("Parolaları dışa aktar"), 22, QFont::DemiBold, palette.ink, header), 1);
    column_->addWidget(header);

    form_ = new QWidget(content_);
    auto *form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(18);
    auto *choices = new QVBoxLayout;
    choices->setSpacing(8);
    apple_ = new FormatRow(QStringLiteral("Apple Parolalar"), QStringLiteral("Tek kullanımlık kodlar dahil"), form_);
    google_ = new FormatRow(
        QStringLiteral("Google Parola Yöneticisi"), QStringLiteral("Tek kullanımlık kodlar yazılmaz"), form_);
    // A click toggles the row by itself: the chosen layout is drawn again
    // from the state, also when it did not change.
    connect(apple_, &QAbstractButton::clicked, this, [this] {
        controller_->setFormat(PasswordCSVFormat::apple);
        refresh();
    });
    connect(google_, &QAbstractButton::clicked, this, [this] {
        controller_->setFormat(PasswordCSVFormat::google);
        refresh();
    });
    choices->addWidget(apple_);
    choices->addWidget(google_);
    form->addLayout(choices);
    dropped_ = plainTextLabel(QString(), 13.5, QFont::Normal, palette.textSecondary, form_);
    form->addWidget(dropped_);
    form->addWidget(sheetCallout(
        QStringLiteral("alert-triangle"), QString::fromUtf16(kWarning), palette.accent, form_));

    auto *masterBlock = new QVBoxLayout;
    masterBlock->setSpacing(6);
    masterBlock->addWidget(plainTextLabel(QStringLiteral("Ana parola"), 13, QFont::Medium, palette.textSecondary, form_));
    auto *fieldBox = new CardBox(&Palette::field, 12, form_);
    fieldBox->setFixedHeight(50);
    KeyboardFocus::setFieldBox(fieldBox, 12);
    auto *fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(14, 0, 14, 0);
    master_ = new QLineEdit(fieldBox);
    master_->setEchoMode(QLineEdit::Password);
    master_->setPlaceholderText(QStringLiteral("Ana parolan"));
    master_->setFrame(false);
    master_->setFont(themeFont(16, QFont::Normal));
    master_->setAttribute(Qt::WA_MacShowFocusRect, false);
    master_->setAccessibleName(QStringLiteral("Ana parola"));
    {
        // The transparent base lets the colour of the surrounding box show through the field.
        QPalette p = master_->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, palette.ink);
        p.setColor(QPalette::PlaceholderText, palette.textTertiary);
        master_->setPalette(p);
    }
    // Filled before textChanged is connected: refresh would otherwise run now, while the labels
    // and buttons below are still missing or are the old ones about to be deleted.
    master_->setText(typed);
    // Every keystroke goes through refresh, which turns the export button on or off with the text.
    connect(master_, &QLineEdit::textChanged, this, &PasswordExportSheet::refresh);
    connect(master_, &QLineEdit::returnPressed, this, &PasswordExportSheet::startExport);
    fieldRow->addWidget(master_);
    masterBlock->addWidget(fieldBox);
    form->addLayout(masterBlock);

    error_ = plainTextLabel(QString(), 13.5, QFont::Normal, palette.danger, form_);
    // A screen reader reads the failure itself: the label's name is its text.
    form->addWidget(error_);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(50), form_);
    export_ = new StyledButton(QStringLiteral("Dışa aktar"), ButtonStyle::primary(50), form_);
    export_->setIconSize(QSize(16, 16));
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(export_, &QAbstractButton::clicked, this, &PasswordExportSheet::startExport);
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(export_, 1);
    form->addLayout(buttons);
    column_->addWidget(form_);

    // Both pages exist from the start and refresh shows one of them, so finishing an export needs
    // no rebuild.
    finishedView_ = new QWidget(content_);
    auto *finished = new QVBoxLayout(finishedView_);
    finished->setContentsMargins(0, 0, 0, 0);
    finished->setSpacing(18);
    summary_ = plainTextLabel(QString(), 15, QFont::Normal, palette.ink, finishedView_);
    finished->addWidget(summary_);
    finished->addWidget(sheetCallout(
        QStringLiteral("alert-triangle"), QString::fromUtf16(kWarning), palette.accent, finishedView_));
    close_ = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::primary(50), finishedView_);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::accept);
    finished->addWidget(close_);
    column_->addWidget(finishedView_);
    column_->addStretch(1);
    // Comes last because refresh touches the widgets of both pages without checking that they
    // exist.
    refresh();
}

// Safe to repeat at any time after build: it derives everything from the controller's state and
// the password field, and keeps nothing but the spinner's angle.
void PasswordExportSheet::refresh()
{
    const PasswordExportController::State &s = controller_->state();
    const bool done = s.finished.has_value();
    form_->setVisible(!done);
    finishedView_->setVisible(done);
    summary_->setText(s.finished.value_or(QString()));

    // Also undoes the toggle of a click: pressing the chosen row unchecks it, and this checks it
    // again.
    apple_->setChecked(s.format == PasswordCSVFormat::apple);
    google_->setChecked(s.format == PasswordCSVFormat::google);
    apple_->setEnabled(!s.busy);
    google_->setEnabled(!s.busy);
    // Only the Google layout leaves codes out, so with the Apple layout the count is 0 and the
    // line is hidden.
    const int dropped = s.format == PasswordCSVFormat::google ? controller_->droppedCodeCount() : 0;
    dropped_->setVisible(dropped > 0);
    dropped_->setText(dropped > 0
            ? QString::number(dropped) + QStringLiteral(" parolanın tek kullanımlık kodu Google biçiminde yazılmaz.")
            : QString());
    master_->setEnabled(!s.busy);
    error_->setVisible(s.error.has_value());
    error_->setText(s.error.value_or(QString()));
    cancel_->setEnabled(!s.busy);
    // A second export is refused while the save panel of the first is open.
    export_->setEnabled(!master_->text().isEmpty() && !s.busy && !s.panelOpen);
    if (s.busy) {
        export_->setText(QStringLiteral("Hazırlanıyor…"));
        // refresh can run several times during one export; a running spinner is left alone so that
        // it does not jump back to the start. The direct call draws the first frame without
        // waiting for a tick.
        if (!spin_->isActive()) {
            angle_ = 0;
            turnSpinner();
            spin_->start();
        }
    } else {
        spin_->stop();
        export_->setText(QStringLiteral("Dışa aktar"));
        export_->setIcon(QIcon());
    }
}

// Draws the frame for the current angle, then steps on: after 330 comes 360 % 360 = 0.
void PasswordExportSheet::turnSpinner()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    export_->setIcon(ProgressSpinner::frame(16, palette.onAccent, angle_, devicePixelRatioF()));
    angle_ = (angle_ + 30) % 360;
}

// Return reaches this even when the button is disabled, so the conditions are tested again here.
// They come before the field is emptied; a refused start would otherwise lose the typed password.
void PasswordExportSheet::startExport()
{
    if (master_->text().isEmpty() || controller_->busy() || controller_->panelOpen())
        return;
    // The text is taken first because clear empties the field and, through textChanged, runs
    // refresh at once.
    QString typed = master_->text();
    // The field lets go of the password the moment the export starts.
    master_->clear();
    controller_->startExport(std::move(typed));
}

void PasswordExportSheet::showPanel(const QString &suggestedName)
{
    // One panel at a time. It deletes itself on closing, which empties the QPointer and lets a
    // later export open a new one.
    if (panel_)
        return;
    // Our own dialog, so that a lock can close it and nothing is written.
    QFileDialog *panel = makeFileDialog(
        FileDialogKind::passwordExport, this, QStringLiteral("Parolaları dışa aktar"), suggestedName);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(nameFiltersOf({ QStringLiteral("text/csv") }).value(0, QStringLiteral("CSV dosyası (*.csv)")));
    // A name typed without an extension gets this one: "yedek" is saved as "yedek.csv".
    panel->setDefaultSuffix(QStringLiteral("csv"));
    const QString folder = controller_->panelFolder();
    // Without a folder from the environment the dialog keeps the one it was made with.
    if (!folder.isEmpty()) {
        panel->setDirectory(folder);
        panel->selectFile(suggestedName);
    }
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel_ = panel;
    // Every end of the panel must reach the controller, which holds the built file until it gets
    // an answer. Anything but an accepted single path counts as a cancel. The panel can still be
    // read here, because its deletion waits for the event loop.
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        const QStringList files = panel->selectedFiles();
        if (result == QDialog::Accepted && files.size() == 1)
            controller_->destinationChosen(files.front());
        else
            controller_->destinationCancelled();
    });
    // Returns at once, without a nested event loop; the answer arrives through finished.
    panel->open();
}

// Accept, reject and the controller's close request all end here. The controller is told before
// the dialog closes, so an open panel is cancelled and the held file wiped first; the destructor's
// later call then does nothing.
void PasswordExportSheet::done(int result)
{
    master_->clear();
    controller_->disappear();
    Sheet::done(result);
}

void PasswordExportSheet::closeEvent(QCloseEvent *event)
{
    // Spontaneous events come from the window system, such as the title bar's close button, and
    // are refused during the build or the write. A close from the code passes.
    if (event->spontaneous() && controller_->busy()) {
        event->ignore();
        return;
    }
    Sheet::closeEvent(event);
}

// The scroll area's viewport and the content do not fill themselves, so this colour is the
// background of the whole sheet.
void PasswordExportSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).surface);
}

void PasswordExportSheet::changeEvent(QEvent *event)
{
    Sheet::changeEvent(event);
    // form_ is still null when a palette change arrives before the first build. The chosen layout
    // survives the rebuild in the controller's state, the password through build.
    if (event->type() == QEvent::PaletteChange && !building_ && form_)
        build();
}

// Lists the labels of the shown page first and its callouts after them, so the warning comes last
// wherever it stands on the page. It asks isHidden rather than isVisible, so it also works while
// the sheet itself is not on screen.
QStringList PasswordExportSheet::texts() const
{
    QStringList out;
    for (QWidget *part : { form_, finishedView_ }) {
        if (!part || part->isHidden())
            continue;
        for (QLabel *l : part->findChildren<QLabel *>())
            if (!l->isHidden() && !l->text().isEmpty())
                out.append(l->text());
        for (Callout *c : part->findChildren<Callout *>())
            out.append(c->text().text);
    }
    return out;
}

} // namespace pellum
