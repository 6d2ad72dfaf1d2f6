#include "notes/NoteEditorView.h"

#include "app/model/UIState.h"
#include "app/ui/Callout.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/ShownText.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "attachments/NoteLimits.h"
#include "notes/EditorHeader.h"
#include "notes/FocusedNoteEditActions.h"
#include "notes/FormatToolbar.h"
#include "notes/MarkdownBodyView.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteCardParts.h"
#include "notes/NoteTitleField.h"
#include "notes/TagArea.h"
#include "platform/UnicodeText.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellum {
namespace {

using Field = NoteEditorController::Field;

constexpr int kColumnWidth = 700;
// Both modes start the top block at the same place, and the body's text
// (the editor's text inside its margin, the rendered rows) at the same x and
// under the same gap, so switching modes moves nothing.
constexpr int kColumnTop = 40;
constexpr int kColumnSide = 56;
// The body editor reaches this far past the column on both sides; its text
// margin brings the text back to the column's edge.
constexpr int kEditorOverhang = 5;
constexpr int kBodyGap = 16;
// Room under the body editor: the floating bar never covers the line typed
// at the end of a long note.
constexpr int kBodyBottomPadding = 80;
// The bottom bar's place: 16 from the sides, 28 above the bottom edge.
constexpr int kBarSide = 16;
constexpr int kBarBottom = 28;

// A column of at most `width` between its side margins, centred in the
// frame: once the column is at its widest, the room left goes half to each
// side, so both modes (and focus mode's wide area) keep the text in the same
// centred place.
QWidget *columnFrame(QWidget *content, int left, int top, int right, int bottom, int width, QWidget *parent)
{
    auto *frame = new QWidget(parent);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(left, top, right, bottom);
    row->setSpacing(0);
    content->setMaximumWidth(width);
    row->addStretch(1);
    // The column takes all the width up to its maximum before the sides
    // get any.
    row->addWidget(content, 10000);
    row->addStretch(1);
    return frame;
}

// The reading mode's scroller, whose viewport can stop above the floating
// bottom bar.
class ReadingScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    using QScrollArea::setViewportMargins;
};

// Extra room between the lines of the body in editing mode.
constexpr int kBodyLineSpacing = 5;

// How much of a title too long to edit the title field shows: a few lines.
constexpr qsizetype kShownLongTitleChars = 300;

// The band under the header while the note is in the trash.
class TrashBand : public QWidget {
public:
    explicit TrashBand(QWidget *parent)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Palette::of(appearanceOf(this)).accentWash);
    }
};

// The rendered body of reading mode: as tall as its text, so that it scrolls
// with the title and tags in the column's one scroller.
class FullHeightBody : public MarkdownBodyView {
public:
    explicit FullHeightBody(QWidget *parent)
        : MarkdownBodyView(parent)
    {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Laying out the rows in view turns estimated heights exact; the
        // scroll range shows when the text grew past the view.
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fitLater(); });
    }

    // Takes the height of the whole text as far as it is known now.
    void fit()
    {
        fitQueued_ = false;
        const int wanted = std::max(1, static_cast<int>(std::ceil(contentHeight())));
        if (wanted != height() || minimumHeight() != wanted)
            setFixedHeight(wanted);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        MarkdownBodyView::resizeEvent(event);
        // A new width wraps the text anew, and heights may shrink as well.
        fitLater();
    }
    // Only the rows the column's scroller shows are laid out: estimates
    // below turn exact, up or down, as they come on screen.
    void contentHeightChanged() override { fitLater(); }

private:
    void fitLater()
    {
        if (fitQueued_)
            return;
        fitQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { fit(); }, Qt::QueuedConnection);
    }

    bool fitQueued_ = false;
};

// The header row's bottom line.
class HeaderFrame : public QWidget {
public:
    explicit HeaderFrame(QWidget *parent)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), Palette::of(appearanceOf(this)).fill);
    }
};

} // namespace

NoteEditorView::NoteEditorView(const QString &noteID, bool startEditing, NoteEditorController::Environment environment,
    Options options, Vault *vault, QWidget *parent)
    : QWidget(parent)
    , editor_(std::make_unique<NoteEditorController>(noteID, startEditing, std::move(environment)))
    , options_(std::move(options))
{
    editor_->setVault(vault);
    build();
    editor_->appear();
    refreshStored();
    refreshMode();
    syncTitle();
    syncBody();
    applyFocusToWidgets();
    focusConnection_
        = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusMoved(now); });
}

NoteEditorView::~NoteEditorView()
{
    leave();
    QObject::disconnect(focusConnection_);
    // The widgets go before the controller they point to.
    delete screen_;
    bottomBar_ = nullptr;
}

void NoteEditorView::leave()
{
    if (left_)
        return;
    left_ = true;
    QObject::disconnect(focusConnection_);
    FocusedNoteEditActions::instance().withdraw(this);
    editor_->leaveNote();
}

bool NoteEditorView::showsMissingNote() const
{
    return screen_->currentWidget() == missing_;
}

QWidget *NoteEditorView::editButton() const
{
    return editButton_;
}

void NoteEditorView::build()
{
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    screen_ = new QStackedWidget(this);
    outer->addWidget(screen_);

    // The missing-note placeholder.
    missing_ = new QWidget(screen_);
    {
        auto *box = new QVBoxLayout(missing_);
        box->addStretch(1);
        auto *icon = new QLabel(missing_);
        icon->setObjectName(QStringLiteral("missingIcon"));
        icon->setAlignment(Qt::AlignCenter);
        auto *text = plainLabel(missing_, 17, QFont::DemiBold);
        text->setText(QStringLiteral("Not bulunamadı"));
        text->setAlignment(Qt::AlignCenter);
        box->addWidget(icon);
        box->addWidget(text);
        box->addStretch(1);
    }
    screen_->addWidget(missing_);

    auto *column = new QWidget(screen_);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    screen_->addWidget(column);

    auto *headerFrame = new HeaderFrame(column);
    auto *headerRow = new QVBoxLayout(headerFrame);
    headerRow->setContentsMargins(0, 0, 0, 1);
    header_ = new EditorHeader(*editor_, { options_.canShare }, headerFrame);
    headerRow->addWidget(header_);
    col->addWidget(headerFrame);

    trashBand_ = new TrashBand(column);
    {
        auto *row = new QHBoxLayout(trashBand_);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(10);
        auto *icon = new QLabel(trashBand_);
        icon->setObjectName(QStringLiteral("trashIcon"));
        auto *text = plainLabel(trashBand_, 13.5);
        text->setText(QStringLiteral("Bu not çöp kutusunda."));
        auto *restore = new StyledButton(QStringLiteral("Geri al"), ButtonStyle::outline(), trashBand_);
        connect(restore, &QAbstractButton::clicked, editor_.get(), &NoteEditorController::restoreFromTrash);
        row->addWidget(icon);
        row->addWidget(text);
        row->addStretch(1);
        row->addWidget(restore);
    }
    col->addWidget(trashBand_);

    // The top block, shared by both modes (moved between their columns).
    headerBlock_ = new QWidget(column);
    {
        auto *block = new QVBoxLayout(headerBlock_);
        block->setContentsMargins(0, 0, 0, 0); // set by the mode
        block->setSpacing(18);
        meta_ = plainLabel(headerBlock_, 13);
        block->addWidget(meta_);
        title_ = new NoteTitleField(headerBlock_);
        title_->setMaximumLength(NoteEditorController::kMaxEditedTitleLength);
        fitTitleSize();
        headerBlock_->installEventFilter(this);
        title_->onUndo = [this] { editor_->undo(); };
        title_->onRedo = [this] { editor_->redo(); };
        title_->viewport()->setAutoFillBackground(false);
        title_->setAutoFillBackground(false);
        title_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        connect(title_, &NoteBodyEdit::rawTextEdited, this, [this](const QString &t) { editor_->setTitle(t); });
        connect(title_, &NoteTitleField::returnPressed, editor_.get(), &NoteEditorController::titleSubmitted);
        block->addWidget(title_);
        tags_ = new TagArea(*editor_, headerBlock_);
        // Tab goes from the title to the tags, then on to the body.
        tags_->setTabAnchor(title_);
        tags_->rebuild();
        block->addWidget(tags_);
        tooLongSlot_ = new QVBoxLayout;
        tooLongSlot_->setContentsMargins(0, 0, 0, 0);
        block->addLayout(tooLongSlot_);
        buildAttachmentSections(block);
    }

    modes_ = new QStackedWidget(column);
    modes_->installEventFilter(this);

    editPage_ = new QWidget(modes_);
    {
        auto *content = new QWidget(editPage_);
        editColumn_ = new QVBoxLayout(content);
        editColumn_->setContentsMargins(0, 0, 0, 0);
        editColumn_->setSpacing(kBodyGap);
        body_ = new NoteBodyEdit(content);
        body_->setFrameShape(QFrame::NoFrame);
        body_->document()->setDocumentMargin(kEditorOverhang);
        body_->setFont(themeFont(16.5, QFont::Normal));
        body_->setLineSpacing(kBodyLineSpacing);
        body_->viewport()->setAutoFillBackground(false);
        body_->setAutoFillBackground(false);
        body_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        body_->onUndo = [this] { editor_->undo(); };
        body_->onRedo = [this] { editor_->redo(); };
        connect(body_, &NoteBodyEdit::rawTextEdited, this, [this](const QString &t) { editor_->setText(t); });
        editColumn_->addWidget(body_, 1);
        auto *page = new QVBoxLayout(editPage_);
        page->setContentsMargins(0, 0, 0, 0);
        editFrame_ = columnFrame(content, kColumnSide - kEditorOverhang, kColumnTop, kColumnSide - kEditorOverhang,
            kBodyBottomPadding, kColumnWidth + 2 * kEditorOverhang, editPage_);
        page->addWidget(editFrame_, 1);
    }
    modes_->addWidget(editPage_);

    // Reading mode: the top block, the rendered body and "Düzenle" in one
    // column that scrolls as a whole over the full editing area.
    readScroll_ = new ReadingScroll(modes_);
    readScroll_->setFrameShape(QFrame::NoFrame);
    readScroll_->setWidgetResizable(true);
    readScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    readScroll_->viewport()->setAutoFillBackground(false);
    readPage_ = new QWidget;
    readPage_->setAutoFillBackground(false);
    {
        auto *content = new QWidget(readPage_);
        readColumn_ = new QVBoxLayout(content);
        readColumn_->setContentsMargins(0, 0, 0, 0);
        readColumn_->setSpacing(0);
        rendered_ = new FullHeightBody(content);
        rendered_->setFrameShape(QFrame::NoFrame);
        rendered_->setLinks(true);
        rendered_->setOnToggle([this](qint64 line) { editor_->toggleTask(line); });
        rendered_->viewport()->installEventFilter(this);
        placeholder_ = plainLabel(content, 16.5);
        placeholder_->setText(QStringLiteral("Yazmaya başla…"));
        placeholder_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        placeholder_->setMinimumHeight(120);
        placeholder_->setCursor(Qt::IBeamCursor);
        placeholder_->installEventFilter(this);
        editButton_ = new StyledButton(QStringLiteral("Düzenle"), ButtonStyle::outline(), content);
        connect(editButton_, &QAbstractButton::clicked, editor_.get(), &NoteEditorController::beginEditing);
        // The rendered rows start where the editor's text does: under the
        // same gap plus the editor's text margin.
        readColumn_->addSpacing(kBodyGap + kEditorOverhang);
        readColumn_->addWidget(rendered_);
        readColumn_->addWidget(placeholder_);
        readColumn_->addSpacing(18 + 4);
        auto *buttonRow = new QHBoxLayout;
        buttonRow->addWidget(editButton_);
        buttonRow->addStretch(1);
        readColumn_->addLayout(buttonRow);
        auto *page = new QVBoxLayout(readPage_);
        page->setContentsMargins(0, 0, 0, 0);
        page->addWidget(columnFrame(content, kColumnSide, kColumnTop, kColumnSide, 140, kColumnWidth, readPage_));
        page->addStretch(1);
    }
    readScroll_->setWidget(readPage_);
    modes_->addWidget(readScroll_);
    col->addWidget(modes_, 1);

    // The format bar floats over the bottom of the pages, beside them in
    // their column: a child of the stack would be none of its pages, and so
    // missing from what a screen reader sees of the window.
    bottomBar_ = new QWidget(column);
    {
        auto *row = new QHBoxLayout(bottomBar_);
        row->setContentsMargins(0, 0, 0, 0);
        toolbar_ = new FormatToolbar({}, bottomBar_);
        row->addStretch(1);
        row->addWidget(toolbar_);
        row->addStretch(1);
    }

    footer_ = new EditorFooter(*editor_, column);
    col->addWidget(footer_);

    NoteEditorController *e = editor_.get();
    connect(e, &NoteEditorController::titleChanged, this, &NoteEditorView::syncTitle);
    connect(e, &NoteEditorController::textChanged, this, &NoteEditorView::syncBody);
    connect(e, &NoteEditorController::caretRequestChanged, this, [this] {
        if (const auto &r = editor_->caretRequest()) {
            fillBody();
            body_->placeCaret(r->offset);
        }
    });
    connect(e, &NoteEditorController::editingChanged, this, &NoteEditorView::refreshMode);
    connect(e, &NoteEditorController::tooLongChanged, this, &NoteEditorView::refreshTooLong);
    connect(e, &NoteEditorController::storedChanged, this, &NoteEditorView::refreshStored);
    connect(e, &NoteEditorController::vaultChanged, this, &NoteEditorView::refreshStored);
    connect(e, &NoteEditorController::loadedChanged, this, &NoteEditorView::refreshStored);
    connect(e, &NoteEditorController::historyChanged, this, &NoteEditorView::refreshToolbar);
    connect(e, &NoteEditorController::historyChanged, this, &NoteEditorView::updatePublishedActions);
    connect(e, &NoteEditorController::focusChanged, this, &NoteEditorView::applyFocusToWidgets);
    connect(e, &NoteEditorController::focusChanged, this, &NoteEditorView::updatePublishedActions);
    connect(e, &NoteEditorController::confirmDeleteChanged, this, &NoteEditorView::askTrashConfirmation);
    connect(e, &NoteEditorController::polishRequestChanged, this, [this] { presentSheet(Sheet::polish); });
    connect(e, &NoteEditorController::exportRequestChanged, this, [this] { presentSheet(Sheet::exporting); });
    connect(e, &NoteEditorController::shareWarningChanged, this, [this] { presentSheet(Sheet::shareWarning); });
    connect(e, &NoteEditorController::shareTargetChanged, this, [this] { presentSheet(Sheet::share); });
    if (EditorVoiceRecorder *recorder = editor_->environment().features.recorder) {
        recorder->watch(this, [this] { refreshToolbar(); });
        recorder->attachPermissionAlert(this, editor_->noteID());
    }
    // This editor alone hosts the voice-to-note sheet of its note.
    if (EditorVoiceConversion *conversion = editor_->environment().features.voiceConvert) {
        QPointer<UIState> ui(options_.ui);
        conversion->attachSheet(this, editor_->noteID(), [ui] {
            if (ui)
                ui->showToast(QStringLiteral("Yeni not oluşturuldu."), 1.8);
        });
    }
    applyTheme();
}

void NoteEditorView::paintEvent(QPaintEvent *event)
{
    // A forced appearance shows only as a repaint: restyle once it changed.
    if (appearanceOf(this) != themed_ && !themePending_) {
        themePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                themePending_ = false;
                applyTheme();
            },
            Qt::QueuedConnection);
    }
    QWidget::paintEvent(event);
}

void NoteEditorView::applyTheme()
{
    const Appearance appearance = appearanceOf(this);
    themed_ = appearance;
    const Palette &p = Palette::of(appearance);
    QPalette own = palette();
    own.setColor(QPalette::Window, p.surface);
    setPalette(own);
    setTextColour(meta_, p.textTertiary);
    setTextColour(placeholder_, p.textTertiary);
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::Text, p.ink);
    titlePalette.setColor(QPalette::Base, Qt::transparent);
    titlePalette.setColor(QPalette::PlaceholderText, p.textFaint);
    title_->setPalette(titlePalette);
    QPalette bodyPalette = body_->palette();
    bodyPalette.setColor(QPalette::Text, p.text);
    bodyPalette.setColor(QPalette::Base, Qt::transparent);
    body_->setPalette(bodyPalette);
    MarkdownAppearance md = markdownAppearance(appearance);
    md.palette.pageBackground = p.surface;
    rendered_->setAppearance(md);
    if (auto *icon = missing_->findChild<QLabel *>(QStringLiteral("missingIcon")))
        icon->setPixmap(symbolPixmap(QStringLiteral("file-unknown"), 44, p.textTertiary, devicePixelRatioF()));
    if (auto *icon = trashBand_->findChild<QLabel *>(QStringLiteral("trashIcon")))
        icon->setPixmap(symbolPixmap(QStringLiteral("trash"), 14, p.textSecondary, devicePixelRatioF()));
    for (auto *label : trashBand_->findChildren<QLabel *>())
        setTextColour(label, p.textSecondary);
    header_->refresh();
    footer_->refresh();
    tags_->rebuild();
    refreshTooLongNotice();
}

void NoteEditorView::changeEvent(QEvent *event)
{
    // applyTheme sets palettes of its own, which come back here.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && !applyingTheme_) {
        const QScopedValueRollback guard(applyingTheme_, true);
        applyTheme();
    }
    QWidget::changeEvent(event);
}

void NoteEditorView::refreshMode()
{
    const bool editing = editor_->editing();
    QVBoxLayout *target = editing ? editColumn_ : readColumn_;
    if (headerBlock_->parentWidget() != target->parentWidget()) {
        headerBlock_->setParent(target->parentWidget());
        target->insertWidget(0, headerBlock_);
        headerBlock_->show();
    } else if (target->indexOf(headerBlock_) < 0) {
        target->insertWidget(0, headerBlock_);
    }
    // In editing mode the column holds the wider body editor: the top block
    // keeps the column's own edges.
    const int inset = editing ? kEditorOverhang : 0;
    headerBlock_->layout()->setContentsMargins(inset, 0, inset, 0);
    if (editing)
        fillBody();
    modes_->setCurrentWidget(editing ? editPage_ : static_cast<QWidget *>(readScroll_));
    refreshRendered();
    refreshToolbar();
    applyFocusToWidgets();
}

void NoteEditorView::refreshStored()
{
    const bool present = editor_->storedNote().has_value();
    screen_->setCurrentWidget(present ? screen_->widget(1) : missing_);
    const bool trashed = editor_->isTrashed();
    trashBand_->setVisible(trashed);
    title_->setEnabled(!trashed);
    editButton_->setVisible(!trashed && !editor_->bodyTooLong());
    meta_->setText(editor_->readingTimeText());
    refreshAttachments();
    refreshToolbar();
    updatePublishedActions();
}

void NoteEditorView::refreshRendered()
{
    const bool blank = !platform::containsNonWhiteSpace(editor_->text());
    placeholder_->setVisible(blank);
    rendered_->setVisible(!blank);
    if (!editor_->editing() && !blank) {
        // Every line of it at most a paragraph's worth, and no more of it
        // than the editor edits.
        rendered_->setText(shownLinesOf(editor_->text(), kMaxEditedBodyLength));
        static_cast<FullHeightBody *>(rendered_)->fit();
    }
}

double NoteEditorView::titlePointSize(int columnWidth)
{
    // 36 points over the full column; a narrower column (a small window)
    // steps down, so a long title keeps to a few lines.
    if (columnWidth >= 600)
        return 36;
    if (columnWidth >= 480)
        return 30;
    if (columnWidth >= 380)
        return 26;
    return 22;
}

void NoteEditorView::fitTitleSize()
{
    const double size = titlePointSize(headerBlock_->width());
    if (size == titleSize_)
        return;
    titleSize_ = size;
    QFont font = themeFont(size, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.9 * size / 36);
    title_->setFont(font);
}

void NoteEditorView::refreshToolbar()
{
    const bool trashed = editor_->isTrashed();
    const bool recording = editor_->isRecording();
    EditorVoiceRecorder *recorder = editor_->environment().features.recorder;
    if (recording && !recordingBar_ && recorder) {
        recordingBar_ = recorder->makeRecordingBar(false, bottomBar_);
        if (recordingBar_)
            static_cast<QHBoxLayout *>(bottomBar_->layout())->insertWidget(2, recordingBar_, 1);
    }
    if (recordingBar_)
        recordingBar_->setVisible(recording);
    toolbar_->setVisible(!recording);
    bottomBar_->setVisible(!trashed && !editor_->bodyTooLong() && (!recording || recordingBar_));
    FormatToolbar::Config config;
    config.editing = editor_->editing();
    NoteEditorController *e = editor_.get();
    config.insert = [e](FormatSnippet s) { e->insertSnippet(s); };
    config.done = [e] { e->doneEditing(); };
    config.undo = [e] { e->undo(); };
    config.redo = [e] { e->redo(); };
    config.canUndo = e->canUndo();
    config.canRedo = e->canRedo();
    if (e->canRecord())
        config.record = [e] { e->startRecording(); };
    config.requestImage = [e](ImageSourceRequest r) { e->requestImage(r); };
    const int width = std::max(0, modes_->width() - 2 * kBarSide);
    // A window too narrow for every button takes the bar's compact form,
    // which spans the width it has instead of running past the edge.
    config.compact = false;
    config.compact = FormatToolbar::idealWidth(config, true) > width;
    toolbar_->setConfig(std::move(config));
    const QSize hint = bottomBar_->sizeHint();
    bottomBar_->setGeometry(modes_->x() + kBarSide, modes_->y() + modes_->height() - kBarBottom - hint.height(), width,
        hint.height());
    bottomBar_->raise();
    // The text scrolls only above the bar, never under it: in reading mode
    // the scroller stops above it, in editing mode the body ends above it
    // (at least its own padding under it).
    const int reserved = bottomBar_->isVisibleTo(this) ? kBarBottom + hint.height() + 8 : 0;
    static_cast<ReadingScroll *>(readScroll_)->setViewportMargins(0, 0, 0, reserved);
    if (QLayout *frame = editFrame_->layout()) {
        QMargins margins = frame->contentsMargins();
        const int bottom = std::max(kBodyBottomPadding, reserved);
        if (margins.bottom() != bottom) {
            margins.setBottom(bottom);
            frame->setContentsMargins(margins);
        }
    }
}

void NoteEditorView::syncTitle()
{
    // The smallest replacement: the caret stays where it was. A title too
    // long to edit shows its start, and the field takes no keys.
    const bool tooLong = editor_->titleTooLong();
    title_->setReadOnly(tooLong);
    title_->setText(tooLong ? shownPartOf(editor_->title(), kShownLongTitleChars) : editor_->title());
    header_->refresh();
}

void NoteEditorView::syncBody()
{
    bodyFilled_ = false;
    if (editor_->editing())
        fillBody();
    meta_->setText(editor_->readingTimeText());
    refreshRendered();
    // The header follows the body through its own connection.
}

void NoteEditorView::fillBody()
{
    if (bodyFilled_)
        return;
    bodyFilled_ = true;
    // A body too long to edit is only read: the editing page never shows.
    body_->setRawText(editor_->bodyTooLong() ? QString() : editor_->text());
}

void NoteEditorView::refreshTooLong()
{
    refreshTooLongNotice();
    syncTitle();
    syncBody();
    refreshStored();
}

void NoteEditorView::refreshTooLongNotice()
{
    const QString text = editor_->tooLongNotice();
    if (tooLongNotice_) {
        delete tooLongNotice_;
        tooLongNotice_ = nullptr;
    }
    if (!text.isEmpty()) {
        const Appearance appearance = appearanceOf(this);
        tooLongNotice_ = new Callout(QStringLiteral("info-circle"), text, Palette::of(appearance).accent, headerBlock_);
        tooLongNotice_->setObjectName(QStringLiteral("tooLongNotice"));
        tooLongNotice_->setAppearance(markdownAppearance(appearance));
        tooLongSlot_->addWidget(tooLongNotice_);
    }
}

void NoteEditorView::applyFocusToWidgets()
{
    if (syncingFocus_)
        return;
    syncingFocus_ = true;
    const auto &focus = editor_->focus();
    if (focus == Field::title)
        title_->setFocus(Qt::OtherFocusReason);
    else if (focus == Field::body && editor_->editing())
        body_->setFocus(Qt::OtherFocusReason);
    else if (focus == Field::tag && tags_->field())
        tags_->field()->setFocus(Qt::OtherFocusReason);
    else if (!focus) {
        QWidget *f = QApplication::focusWidget();
        if (f && (f == title_ || f == body_ || (tags_->field() && f == tags_->field())))
            f->clearFocus();
    }
    syncingFocus_ = false;
}

void NoteEditorView::focusMoved(QWidget *now)
{
    if (syncingFocus_ || left_)
        return;
    std::optional<Field> field;
    if (now == title_)
        field = Field::title;
    else if (now == body_ || (now && body_->isAncestorOf(now)))
        field = Field::body;
    else if (now && tags_->field() && now == tags_->field())
        field = Field::tag;
    // Focus that went to another window (a menu, a dialog) or nowhere at
    // all leaves the editor's value alone; a widget of this window takes it.
    if (!field && (!now || now->window() != window()))
        return;
    syncingFocus_ = true;
    editor_->setFocus(field);
    syncingFocus_ = false;
}

void NoteEditorView::updatePublishedActions()
{
    if (left_)
        return;
    const bool sheetIsKey = options_.sheetIsKey && options_.sheetIsKey();
    auto actions = editor_->editActions(sheetIsKey);
    if (actions)
        FocusedNoteEditActions::instance().publish(this, std::move(*actions));
    else
        FocusedNoteEditActions::instance().withdraw(this);
}

bool NoteEditorView::eventFilter(QObject *watched, QEvent *event)
{
    if (left_)
        return QWidget::eventFilter(watched, event);
    if (watched == modes_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && toolbar_)
        refreshToolbar();
    if (watched == headerBlock_ && event->type() == QEvent::Resize)
        fitTitleSize();
    if (rendered_ && watched == rendered_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        editor_->beginEditing();
        return true;
    }
    if (placeholder_ && watched == placeholder_ && event->type() == QEvent::MouseButtonRelease) {
        editor_->beginEditing();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NoteEditorView::askTrashConfirmation()
{
    if (!editor_->confirmDelete() || confirmation_)
        return;
    QPointer<NoteEditorController> e = editor_.get();
    auto *box = new ConfirmSheet(QStringLiteral("Not çöp kutusuna taşınsın mı?"),
        QStringLiteral("Çöp kutusundaki notlar 30 gün saklanır."),
        { { QStringLiteral("Çöp kutusuna taşı"), ConfirmRole::destructive, QStringLiteral("trashButton") } }, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Its window says what it asks, among the windows of the desktop.
    box->setWindowTitle(QStringLiteral("Çöp kutusuna taşı"));
    connect(box, &ConfirmSheet::finished, this, [e](QAbstractButton *clicked) {
        if (e && clicked && clicked->objectName() == QStringLiteral("trashButton"))
            e->moveToTrash();
    });
    box->present();
    connect(box, &QObject::destroyed, this, [e] {
        if (e)
            e->setConfirmDelete(false);
    });
    confirmation_ = box;
}

void NoteEditorView::presentSheet(Sheet which)
{
    NoteEditorController *e = editor_.get();
    QPointer<NoteEditorController> guard = e;
    NoteEditorSheets *sheets = options_.sheets;
    const auto polish = e->polishRequest();
    if (which == Sheet::polish && polish) {
        const auto &request = polish;
        if (!sheets) {
            e->setPolishRequest(std::nullopt);
        } else {
            const auto r = *request;
            sheets->showPolish(
                e->noteID(), r,
                [guard, r](const QString &corrected) {
                    if (guard)
                        guard->applyPolish(corrected, r);
                },
                [guard, id = r.id] {
                    if (guard && guard->polishRequest() && guard->polishRequest()->id == id)
                        guard->setPolishRequest(std::nullopt);
                });
        }
    }
    const auto exportRequest = e->exportRequest();
    if (which == Sheet::exporting && exportRequest) {
        const auto &request = exportRequest;
        if (!sheets)
            e->setExportRequest(std::nullopt);
        else
            sheets->showExport(*request, [guard] {
                if (guard)
                    guard->setExportRequest(std::nullopt);
            });
    }
    if (which == Sheet::shareWarning && e->shareWarning()) {
        if (!sheets)
            e->setShareWarning(false);
        else
            sheets->showShareWarning(e->shareText(), [guard] {
                if (guard)
                    guard->setShareWarning(false);
            });
    }
    const auto target = e->shareTarget();
    if (which == Sheet::share && target) {
        if (!sheets)
            e->setShareTarget(std::nullopt);
        else
            sheets->showShare(*target, [guard](std::optional<QString> shareID) {
                if (!guard)
                    return;
                guard->setShareTarget(std::nullopt);
                guard->shareDone(shareID);
            });
    }
}

} // namespace pellum
