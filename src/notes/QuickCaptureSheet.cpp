/*
 * Takes a short text, and optionally a voice recording, and turns it into a vault note. Typing and
 * recorder changes both end in `refreshControls`, which derives the buttons, the word count and
 * the recording bar from the current state. Saving, flushing and recording share `updateOrCreate`,
 * which reuses the note named by `keptNoteID_` while it is usable. Ways out meet in `dismiss`;
 * closing with unsaved text asks first, unless a recording is going to carry that text. Showing
 * the sheet registers its flush hook, and hiding it removes the hook and finishes a running
 * recording.
 */
#include "notes/QuickCaptureSheet.h"

#include "app/model/UIState.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/MenuText.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "markdown/NoteText.h"
#include "markdown/WordCount.h"
#include "notes/NoteCardParts.h"
#include "vault/NotebookNames.h"
#include "vault/Vault.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace pellum {

namespace {

const QString kFailure = QStringLiteral("Not kaydedilemedi. Metin burada duruyor, tekrar dene.");
const QString kDiscardFailure
    = QStringLiteral("Taslak silinemedi; kaydedilmiş hâli notlarında duruyor. Tekrar dene ya da notu listeden sil.");

// An empty text is blank too. U+FEFF is tested separately because `QChar::isSpace` does not count
// it, so a text holding nothing but that mark cannot be saved as a note.
bool isBlank(const QString &text)
{
    // Trimmed of white space and line breaks at both ends.
    for (QChar c : text)
        if (!c.isSpace() && c != QChar(0xFEFF))
            return false;
    return true;
}

// The outline of the text field: the accent while the field has the focus.
class FieldFrame : public QWidget {
public:
    FieldFrame(QPlainTextEdit *edit, QWidget *parent)
        : QWidget(parent)
        , edit_(edit)
    {
        KeyboardFocus::setFieldBox(this, 16);
    }

protected:

    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = windowPalette(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-unit inset keeps the one-unit outline, which is centred on the path, inside the
        // widget instead of clipped at its edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(shape, palette.field);
        p.setPen(QPen(palette.border, 1));
        p.drawPath(shape);
        // Text colours follow the appearance.
        QPalette ep = edit_->palette();
        // Setting a palette asks for another repaint, so it is done only when the ink differs;
        // without the test, painting would keep triggering itself.
        if (ep.color(QPalette::Text) != palette.ink) {
            ep.setColor(QPalette::Text, palette.ink);
            ep.setColor(QPalette::Base, Qt::transparent);
            ep.setColor(QPalette::Highlight, palette.accentSoft);
            ep.setColor(QPalette::HighlightedText, palette.ink);
            edit_->setPalette(ep);
        }
    }

private:
    QPlainTextEdit *edit_;
};

// The notebook menu's label: the notebook's dot, its name and a chevron on a
// capsule.
class NotebookButton : public QAbstractButton {
public:
    explicit NotebookButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFont(themeFont(14, QFont::Normal));
        setFixedHeight(36);
        // Named by the notebook it shows, as the eye reads it; what it is
        // comes with the description.
        setAccessibleDescription(QStringLiteral("Defter"));
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF m(font());
        // Left margin, dot, gap, name, gap, chevron and right margin: 57 units plus the name, so a
        // name 50 wide gives 107. `paintEvent` places the parts with the same numbers, and the two
        // must change together.
        return { static_cast<int>(std::ceil(12 + 8 + 7 + m.horizontalAdvance(text()) + 7 + 11 + 12)), 36 };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = windowPalette(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        p.fillPath(capsule, palette.chip);
        p.setPen(QPen(palette.border, 1));
        p.drawPath(capsule);
        double x = 12;
        QPainterPath dot;
        dot.addRoundedRect(QRectF(x, (height() - 8) / 2.0, 8, 8), 2.4, 2.4);
        p.fillPath(dot, notebookColor(text()));
        // The name starts at 27, after the margin, the dot and the gap.
        x += 8 + 7;
        const QFontMetricsF m(font());
        const double w = m.horizontalAdvance(text());
        p.setPen(palette.ink);
        p.setFont(font());
        p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        x += w + 7;
        paintSymbol(p, QStringLiteral("chevron-down"), QRectF(x, (height() - 11) / 2.0, 11, 11), palette.ink);
    }
};

SymbolButton::Look toolLook()
{
    SymbolButton::Look look;
    look.symbolSize = 17;
    look.colour = &Palette::textSoft;
    // The equal minimum, maximum and height make each tool a fixed square.
    look.minWidth = look.maxWidth = look.height = 46;
    look.shape = SymbolButton::Look::Shape::rounded;
    look.radius = 14;
    look.fill = &Palette::chip;
    look.pressedFill = &Palette::highlight;
    look.disabledOpacity = 0.45;
    return look;
}

} // namespace

// The recorder may be null, which leaves the microphone disabled. The text edit starts without a
// parent and is handed to its frame further down. The controls begin as null pointers and must
// exist before the closing `refreshControls`, which uses them without testing.
QuickCaptureSheet::QuickCaptureSheet(
    AppModel &app, const QString &notebook, const QStringList &tags, NoteRecorder *recorder, QWidget *parent)
    : Sheet(parent)
    , app_(app)
    , recorder_(recorder)
    , notebook_(notebook)
    , tags_(tags)
    , edit_(new QPlainTextEdit)
    , fieldFrame_(nullptr)
    , buttons_(new QWidget)
    , toolbarStack_(new QStackedLayout)
    , notebookButton_(nullptr)
    , wordCount_(nullptr)
    , problemLabel_(nullptr)
    , save_(nullptr)
    , mic_(nullptr)
{
    setTitle(QStringLiteral("Hızlı not"));
    setFixedWidth(520);
    setAutoFillBackground(false);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->setSizeConstraint(QLayout::SetMinAndMaxSize);

    // Header: title, space, notebook menu, close button.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new PaletteLabel(QStringLiteral("Hızlı not"), 18, QFont::DemiBold, &Palette::ink));
    header->addStretch(1);
    auto *notebookButton = new NotebookButton(this);
    notebookButton->setObjectName(QStringLiteral("notebookMenu"));
    notebookButton->setText(notebook_);
    notebookButton_ = notebookButton;
    connect(notebookButton, &QAbstractButton::clicked, this, [this, notebookButton] {
        // Built anew on each click, so the choices and the tick match the vault and the notebook
        // at that moment.
        QMenu menu(this);
        menu.setAccessibleName(QStringLiteral("Defter"));
        for (const QString &name : notebookChoices()) {
            QAction *action = menu.addAction(menuText(name));
            // The notebook the note goes to is ticked.
            action->setCheckable(true);
            action->setChecked(name == notebook_);
            connect(action, &QAction::triggered, this, [this, name] { setNotebook(name); });
        }
        menu.exec(notebookButton->mapToGlobal(QPoint(0, notebookButton->height())));
    });
    header->addWidget(notebookButton);
    SymbolButton::Look closeLook;
    closeLook.symbolSize = 13;
    closeLook.colour = &Palette::textSecondary;
    closeLook.minWidth = closeLook.maxWidth = closeLook.height = 36;
    closeLook.shape = SymbolButton::Look::Shape::circle;
    closeLook.fill = &Palette::chip;
    closeLook.pressedFill = &Palette::highlight;
    auto *close = new SymbolButton(QStringLiteral("x"), QStringLiteral("Kapat"), closeLook, this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QString());
    connect(close, &QAbstractButton::clicked, this, [this] { requestClose(); });
    header->addWidget(close);
    stack->addLayout(header);

    // The text field.
    auto *frame = new FieldFrame(edit_, this);
    fieldFrame_ = frame;
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(12, 10, 12, 10);
    edit_->setParent(frame);
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setFont(themeFont(16.5, QFont::Normal));
    edit_->setMinimumHeight(150);
    edit_->viewport()->setAutoFillBackground(false);
    edit_->setTabChangesFocus(true);
    edit_->setAccessibleName(QStringLiteral("Not metni"));
    frameLayout->addWidget(edit_);
    frame->setMinimumHeight(170);
    stack->addWidget(frame, 1);
    // Text set by code raises this signal as well, so `setDraft` needs no refresh of its own.
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] { refreshControls(); });

    // Toolbar (or the recording bar in its place).
    auto *toolbar = new QHBoxLayout(buttons_);
    toolbar->setContentsMargins(0, 0, 0, 0);
    toolbar->setSpacing(8);
    struct Tool {
        const char *symbol;
        const char *label;
        const char *snippet;
    };
    static const Tool tools[] = {
        { "list-check", "Yapılacaklar listesi ekle", "- [ ] " },
        { "list", "Madde ekle", "- " },
        { "hash", "Başlık ekle", "## " },
    };
    for (const Tool &tool : tools) {
        auto *button
            = new SymbolButton(QString::fromUtf8(tool.symbol), QString::fromUtf8(tool.label), toolLook(), buttons_);
        button->setToolTip(QString());
        const QString snippet = QString::fromUtf8(tool.snippet);
        connect(button, &QAbstractButton::clicked, this, [this, snippet] { insertSnippet(snippet); });
        toolbar->addWidget(button);
    }
    mic_ = new SymbolButton(QStringLiteral("microphone"), QStringLiteral("Ses kaydet"), toolLook(), buttons_);
    mic_->setToolTip(QString());
    connect(mic_, &QAbstractButton::clicked, this, [this] { startRecording(); });
    toolbar->addWidget(mic_);
    toolbar->addStretch(1);
    wordCount_ = new PaletteLabel(QString(), 12.5, QFont::Normal, &Palette::textTertiary, buttons_);
    wordCount_->setObjectName(QStringLiteral("wordCount"));
    toolbar->addWidget(wordCount_);
    // The buttons are the lasting page of this stack; a recording bar joins as a second page while
    // a recording is busy.
    toolbarStack_->addWidget(buttons_);
    stack->addLayout(toolbarStack_);

    problemLabel_ = new PaletteLabel(QString(), 13.5, QFont::Normal, &Palette::danger, this);
    problemLabel_->setObjectName(QStringLiteral("problem"));
    problemLabel_->setWordWrap(true);
    problemLabel_->hide();
    stack->addWidget(problemLabel_);

    save_ = new StyledButton(QStringLiteral("Kaydet"), ButtonStyle::primary(54), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    stack->addWidget(save_);
    for (const QKeySequence &keys :
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A shortcut does not look at the button's state. `save` checks for text but not for a
            // busy recorder, so without this test the keys could save during a recording.
            if (save_->isEnabled())
                save();
        });
    }

    if (recorder_) {
        // The recorder has a single `changed` slot, so this replaces what was there. The guarded
        // pointer makes a late call do nothing once the sheet is gone.
        recorder_->changed = [self = QPointer<QuickCaptureSheet>(this)] {
            if (self)
                self->refreshControls();
        };
        recorder_->attachPermissionAlert(this, QString::fromLatin1(kRecorderOwner));
    }
    refreshControls();
}

QuickCaptureSheet::~QuickCaptureSheet()
{
    // Hiding the sheet already removes the hook and clears this; it is still set here if the sheet
    // is destroyed while registered.
    if (flushHook_)
        app_.removeFlushHook(*flushHook_);
    if (recorder_)
        recorder_->changed = nullptr;
}

ConfirmSheet *QuickCaptureSheet::discardDialog() const
{
    return confirm_.data();
}

QString QuickCaptureSheet::draft() const
{
    return edit_->toPlainText();
}

void QuickCaptureSheet::setDraft(const QString &text)
{
    // Replacing the whole text resets the undo history and puts the cursor at the start, hence the
    // move to the end, where typing goes on.
    edit_->setPlainText(text);
    edit_->moveCursor(QTextCursor::End);
}

void QuickCaptureSheet::setNotebook(const QString &name)
{
    notebook_ = name;
    notebookButton_->setText(name);
    // The button's width depends on the name, so the header has to lay it out again.
    notebookButton_->updateGeometry();
    notebookButton_->update();
}

bool QuickCaptureSheet::hasText() const
{
    return !isBlank(draft());
}

QStringList QuickCaptureSheet::notebookChoices() const
{
    if (Vault *vault = app_.vault())
        return UIState::notebooks(*vault);
    // Without an open vault the menu still offers the default names.
    return defaultNotebookNames();
}

QString QuickCaptureSheet::wordCountText() const
{
    return QString::number(wordCount(draft())) + QStringLiteral(" kelime");
}

bool QuickCaptureSheet::recorderBusy() const
{
    return recorder_ && recorder_->isBusy(QString::fromLatin1(kRecorderOwner));
}

// Safe to call repeatedly: it reads the state afresh and creates or removes the recording bar only
// when the busy state calls for it. If the recorder makes no bar, the buttons stay in view.
void QuickCaptureSheet::refreshControls()
{
    const bool busy = recorderBusy();
    save_->setEnabled(hasText() && !busy);
    // The microphone depends on the recorder's overall phase, while Save depends on this sheet's
    // own recording. When another owner is recording, the microphone is disabled but a text can
    // still be saved.
    mic_->setEnabled(recorder_ && recorder_->phase() == NoteRecorder::Phase::idle);
    wordCount_->setText(wordCountText());
    if (busy && !recordingBar_ && recorder_) {
        recordingBar_ = recorder_->makeRecordingBar(true, this);
        if (recordingBar_)
            toolbarStack_->addWidget(recordingBar_);
    }
    if (recordingBar_)
        toolbarStack_->setCurrentWidget(busy ? recordingBar_ : buttons_);
    // The stack has switched back to the buttons by now. The deletion is deferred because this
    // call may come from a signal of the bar itself, and clearing the pointer lets the next
    // recording get a new bar.
    if (!busy && recordingBar_) {
        toolbarStack_->removeWidget(recordingBar_);
        recordingBar_->deleteLater();
        recordingBar_ = nullptr;
    }
    fieldFrame_->update();
}

void QuickCaptureSheet::insertSnippet(const QString &snippet)
{
    // The snippet goes to the end of the draft, wherever the cursor is, and on a line of its own:
    // "a" with "- " becomes "a\n- ", while an empty draft becomes just "- ".
    QString text = draft();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text += snippet;
    setDraft(text);
    edit_->setFocus();
}

void QuickCaptureSheet::requestClose()
{
    // During the sheet's own recording no question is asked: hiding the sheet finishes the
    // recording, and `recordingNote` puts the text into the note it is attached to.
    if (hasText() && !recorderBusy()) {
        // A repeated close request leaves the question that is already showing in place.
        if (confirm_ && confirm_->isVisible())
            return;
        auto *box = new ConfirmSheet(QStringLiteral("Taslak silinsin mi?"),
            QStringLiteral("Yazdığın metin not olarak kaydedilmedi."),
            { { QStringLiteral("Taslağı sil"), ConfirmRole::destructive, QStringLiteral("discardButton") },
                { QStringLiteral("Yazmaya devam et"), ConfirmRole::cancel, QStringLiteral("keepButton") } },
            this);
        // The destructive choice must stay first in the list above, because it is recognised by
        // position. Any other answer keeps the draft.
        QAbstractButton *drop = box->buttons().front();
        connect(box, &ConfirmSheet::finished, this, [this, box, drop](QAbstractButton *clicked) {
            box->deleteLater();
            if (clicked == drop)
                discard();
        });
        confirm_ = box;
        box->present();
        return;
    }
    dismiss();
}

void QuickCaptureSheet::discard()
{
    if (confirm_) {
        // Disconnected before closing, so that the box cannot call back into this sheet and start
        // a second discard.
        confirm_->disconnect(this);
        confirm_->close();
    }
    // An earlier flush may have stored this draft as a note, so discarding has to delete that note
    // as well as drop the text.
    if (keptNoteID_) {
        if (Vault *vault = app_.vault()) {
            try {
                vault->deleteForever(*keptNoteID_);
            } catch (...) {
                // The kept draft is still in the vault: the sheet stays open
                // with its text and says so, for another try or a save.
                showProblem(kDiscardFailure);
                return;
            }
        }
    }
    dismiss();
}

// Needs no sheet, so a recording that outlives the sheet can still get its note. Blank text skips
// the split and still yields a note, which a recording without words relies on.
Note QuickCaptureSheet::createNote(Vault &vault, const QString &text, const QString &notebook, const QStringList &tags)
{
    QuickCapture split;
    if (!isBlank(text))
        split = quickCaptureTitleAndBody(text);
    return vault.createNote(split.title, split.body, notebook, tags);
}

// Writes the draft into the kept note if that is still in the vault and not deleted; otherwise
// creates a new one. The tags are given only on creation. May throw, and the callers in this class
// that show problems catch it.
Note QuickCaptureSheet::updateOrCreate(Vault &vault)
{
    if (keptNoteID_) {
        if (std::optional<Note> kept = vault.note(*keptNoteID_); kept && !kept->deleted) {
            const QuickCapture split = quickCaptureTitleAndBody(draft());
            vault.setBody(*keptNoteID_, Vault::NoteDraft { split.title, split.body, notebook_ });
            // This copy was read before `setBody`, so its id is right but its text may be the old
            // one.
            return *kept;
        }
    }
    return createNote(vault, draft(), notebook_, tags_);
}

Note QuickCaptureSheet::recordingNote(Vault &vault)
{
    if (keptNoteID_) {
        if (std::optional<Note> kept = vault.note(*keptNoteID_); kept && !kept->deleted) {
            const QString id = *keptNoteID_;
            updateOrCreate(vault);
            // Read again because `updateOrCreate` returns the kept note as it was before the
            // update; that older copy serves only if the note can no longer be found.
            return vault.note(id).value_or(*kept);
        }
    }
    return updateOrCreate(vault);
}

void QuickCaptureSheet::save()
{
    Vault *vault = app_.vault();
    if (!hasText() || !vault)
        return;
    try {
        updateOrCreate(*vault);
    } catch (...) {
        // Shown in the sheet, which keeps the text.
        showProblem(kFailure);
        return;
    }
    // Reached only after the vault call succeeded, so a failure leaves the sheet open with its
    // text.
    dismiss();
}

void QuickCaptureSheet::startRecording()
{
    if (!recorder_ || recorder_->phase() != NoteRecorder::Phase::idle)
        return;
    // The recorder may call back after the sheet has been destroyed, since closing only starts the
    // saving. The destination then creates an empty note for the recording, and the saved callback
    // does nothing.
    QPointer<QuickCaptureSheet> self(this);
    recorder_->start(
        QString::fromLatin1(kRecorderOwner),
        [self](Vault &vault) -> Note {
            if (!self)
                return createNote(vault, QString(), QString(), {});
            return self->recordingNote(vault);
        },
        [self] {
            if (self)
                self->dismiss();
        });
    refreshControls();
}

void QuickCaptureSheet::showProblem(const QString &text)
{
    problem_ = text;
    problemLabel_->setText(text);
    problemLabel_->show();
}

void QuickCaptureSheet::flush(AppModel::FlushReason reason)
{
    // Going to the background leaves the draft in the open sheet; other reasons store it as a
    // note.
    if (reason == AppModel::FlushReason::background)
        return;
    Vault *vault = app_.vault();
    // A busy recording brings the text along itself, so storing it here too could leave two notes
    // with the same words.
    if (!hasText() || recorderBusy() || !vault)
        return;
    try {
        keptNoteID_ = updateOrCreate(*vault).id;
    } catch (...) {
        // The text stays in the open sheet, which says so.
        keptNoteID_.reset();
        showProblem(kFailure);
        return;
    }
    // The text is a note now: the sheet goes without asking about a draft
    // that is no longer one.
    dismiss();
}

void QuickCaptureSheet::appear()
{
    edit_->setFocus();
    // Showing the sheet again while it is registered must not add a second hook, which would flush
    // twice.
    if (!flushHook_) {
        QPointer<QuickCaptureSheet> self(this);
        flushHook_ = app_.addFlushHook([self](AppModel::FlushReason reason) {
            if (self)
                self->flush(reason);
        });
    }
}

void QuickCaptureSheet::disappear()
{
    if (flushHook_)
        app_.removeFlushHook(*flushHook_);
    // Cleared so that the next `appear` registers again and the destructor does not remove the
    // same hook twice.
    flushHook_.reset();
    if (recorder_)
        recorder_->finish(QString::fromLatin1(kRecorderOwner));
}

void QuickCaptureSheet::dismiss()
{
    if (dismissed_)
        return;
    // Set before `done`, so that a close event it leads to passes `closeEvent` although the field
    // still holds text. It also turns a later call, such as the recorder's saved callback, into a
    // no-op.
    dismissed_ = true;
    Sheet::done(QDialog::Accepted);
}

// Escape in a dialog arrives here, so it gets the same question about the draft as the close
// button.
void QuickCaptureSheet::reject()
{
    requestClose();
}

void QuickCaptureSheet::showEvent(QShowEvent *event)
{
    Sheet::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored, and
    // do not count as opening. A real show clears `dismissed_`, so the same sheet can be closed
    // again.
    if (!event->spontaneous()) {
        dismissed_ = false;
        appear();
    }
}

void QuickCaptureSheet::hideEvent(QHideEvent *event)
{
    Sheet::hideEvent(event);
    // Minimising the window must not finish a running recording or drop the flush hook.
    if (!event->spontaneous())
        disappear();
}

void QuickCaptureSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), windowPalette(this).surface);
}

void QuickCaptureSheet::closeEvent(QCloseEvent *event)
{
    // No interactive dismissal while the sheet holds text.
    if (!dismissed_ && hasText()) {
        event->ignore();
        requestClose();
        return;
    }
    Sheet::closeEvent(event);
}

} // namespace pellum
