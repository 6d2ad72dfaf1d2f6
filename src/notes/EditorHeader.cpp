/*
 * Draws the bar with a note's breadcrumb, save state and commands, and the footer with its counts.
 * Both are views of NoteEditorController: its signals lead to refresh(), which reads the current
 * values again and sets the widgets, while clicks and menu entries call the controller and change
 * nothing here themselves. The header also follows the focus mode and the polish key when those
 * services exist. After each refresh or resize fitToWidth() decides which texts have room.
 */
#include "notes/EditorHeader.h"

#include "app/model/UIState.h"
#include "app/ui/AppStyle.h"
#include "app/ui/ButtonStyle.h"
#include "app/ui/MenuText.h"
#include "app/ui/ShownText.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "notes/NoteCardParts.h"
#include "notes/NoteEditorController.h"
#include "platform/UnicodeText.h"

#include <QActionGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace pellum {
namespace {

// The button shows a symbol only, so the tooltip text also serves as its name for screen readers.
QToolButton *iconButton(QWidget *parent, const QString &tooltip)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFixedSize(32, 32);
    b->setIconSize(QSize(16, 16));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// "Paylaş": a tool button (it may carry the share menu) drawn as an outline
// button, its symbol and label apart and in the appearance's colours.
class OutlineToolButton : public QToolButton {
public:
    explicit OutlineToolButton(QWidget *parent)
        : QToolButton(parent)
    {
        setIconSize(QSize(14, 14));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The application's focus ring follows the outline's corners.
        setProperty(kFocusRingRadiusProperty,
            buttonLook(ButtonStyle::outline(), Palette::light(), false, true).cornerRadius);
    }

    // The look is asked for in its enabled, unpressed state, so the size does not change with a
    // press or the appearance. With a symbol the width is the label's advance, both paddings, 14
    // for the symbol and 6 for the gap; in the symbol-only form the button is a square of the
    // minimum height.
    QSize sizeHint() const override
    {
        const ButtonLook look = buttonLook(ButtonStyle::outline(), Palette::light(), false, true);
        const QFontMetricsF metrics(themeFont(look.fontSize, look.weight));
        if (iconOnly())
            return { static_cast<int>(std::ceil(look.minHeight)), static_cast<int>(std::ceil(look.minHeight)) };
        double width = metrics.horizontalAdvance(text()) + 2 * look.horizontalPadding;
        if (!icon().isNull())
            width += iconSize().width() + kGap;
        return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(look.minHeight)) };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Paints everything itself, without the base class, so the style's own frame and menu arrow do
    // not appear.
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = Palette::of(appearanceOf(this));
        const ButtonLook look = buttonLook(ButtonStyle::outline(), palette, isDown(), isEnabled());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so that a one-pixel outline along this frame covers whole
        // pixels and is not cut by the widget's edge.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (look.border) {
            paintCard(painter, frame, look.background, look.cornerRadius, palette);
        } else {
            QPainterPath shape;
            shape.addRoundedRect(frame, look.cornerRadius, look.cornerRadius);
            painter.fillPath(shape, look.background);
        }
        const QFont font = themeFont(look.fontSize, look.weight);
        const QString label = iconOnly() ? QString() : text();
        const int textWidth = QFontMetrics(font).horizontalAdvance(label);
        const QSize is = iconSize();
        const int contentWidth = textWidth + (icon().isNull() ? 0 : is.width() + (label.isEmpty() ? 0 : kGap));
        // Symbol and label are centred as one group. With a width of 90 and a label of 40, the
        // content is 40 + 14 + 6 = 60, the symbol starts at 15 and the label at 35.
        int x = (width() - contentWidth) / 2;
        if (!icon().isNull()) {
            painter.drawPixmap(x, (height() - is.height()) / 2,
                icon().pixmap(is, devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled));
            x += is.width() + kGap;
        }
        painter.setFont(font);
        painter.setPen(look.label);
        painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            label);
    }

private:
    // The symbol alone, in a narrow header.
    bool iconOnly() const { return toolButtonStyle() == Qt::ToolButtonIconOnly && !icon().isNull(); }

    static constexpr int kGap = 6;
};

} // namespace

// refresh() comes last because it uses the widgets made here without checking them. The controller
// is kept by reference and must outlive the header.
EditorHeader::EditorHeader(NoteEditorController &editor, Hooks hooks, QWidget *parent)
    : QWidget(parent)
    , editor_(editor)
    , hooks_(std::move(hooks))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 16, 0);
    row->setSpacing(8);
    setMinimumHeight(52);

    auto *crumb = new QHBoxLayout;
    crumb->setSpacing(8);
    // When the row is short of room the title gives way first, cut at its
    // end; the notebook's name is held to a short width, cut the same way.
    notebook_ = new PaletteLabel(QString(), 13, QFont::Normal, &Palette::textSecondary, this);
    notebook_->setElided(true);
    notebook_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    notebook_->setMaximumWidth(140);
    slash_ = new PaletteLabel(QStringLiteral("/"), 13, QFont::Normal, &Palette::textFaint, this);
    slash_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    title_ = new PaletteLabel(QString(), 13, QFont::Medium, &Palette::ink, this);
    title_->setElided(true);
    // The layout disregards the length of the title, so a long one cannot widen the row; the
    // stretch below gives it the spare width.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setMinimumWidth(40);
    crumb->addWidget(notebook_);
    crumb->addWidget(slash_);
    crumb->addWidget(title_, 1);
    row->addLayout(crumb, 1);
    row->addSpacing(8);

    auto *save = new QHBoxLayout;
    save->setSpacing(5);
    saveIcon_ = new QLabel(this);
    saveText_ = plainLabel(this, 12.5);
    // Shown whole or not at all (its symbol stays, with the text as tip).
    saveText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    save->addWidget(saveIcon_);
    save->addWidget(saveText_);
    row->addLayout(save);
    row->addSpacing(8);

    polish_ = iconButton(this, QStringLiteral("Yapay zeka ile düzelt"));
    connect(polish_, &QToolButton::clicked, &editor_, &NoteEditorController::requestPolish);
    row->addWidget(polish_);

    focusBadge_ = new Badge(QStringLiteral("Odak modu"), this);
    row->addWidget(focusBadge_);

    share_ = new OutlineToolButton(this);
    share_->setText(QStringLiteral("Paylaş"));
    share_->setAccessibleName(QStringLiteral("Paylaş"));
    share_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    share_->setAutoRaise(true);
    share_->setCursor(Qt::PointingHandCursor);
    // Only built here. refresh() attaches it to the button when sharing is possible and detaches
    // it otherwise, and the button stays its parent in both cases.
    shareMenu_ = new QMenu(share_);
    shareMenu_->addAction(QStringLiteral("&Kişiyle paylaş…"), &editor_, &NoteEditorController::shareWithPerson);
    shareMenu_->addAction(QStringLiteral("&Metin olarak gönder…"), &editor_, &NoteEditorController::sendAsText);
    // Without the menu a click sends the note as text at once. With it, the press opens the menu
    // and the choice is made there.
    connect(share_, &QToolButton::clicked, this, [this] {
        if (!share_->menu())
            editor_.sendAsText();
    });
    row->addWidget(share_);

    sticker_ = iconButton(this, QStringLiteral("Masaüstüne yapıştır"));
    connect(sticker_, &QToolButton::clicked, &editor_, &NoteEditorController::pinToDesktop);
    row->addWidget(sticker_);

    pin_ = iconButton(this, QStringLiteral("Sabitle"));
    connect(pin_, &QToolButton::clicked, &editor_, &NoteEditorController::togglePin);
    row->addWidget(pin_);

    more_ = iconButton(this, QStringLiteral("Diğer seçenekler"));
    more_->setPopupMode(QToolButton::InstantPopup);
    moreMenu_ = new QMenu(more_);
    // Filled again right before it opens, so the notebook list is current even if no signal told
    // of a change.
    connect(moreMenu_, &QMenu::aboutToShow, this, &EditorHeader::rebuildMenu);
    more_->setMenu(moreMenu_);
    row->addWidget(more_);

    // A key in the body changes no more than whether the body is blank.
    connect(&editor_, &NoteEditorController::textChanged, this, &EditorHeader::refreshPolishState);
    // The list needs one common type, so a signal with other parameters cannot be added here and
    // needs its own connect().
    for (auto signal : { &NoteEditorController::titleChanged, &NoteEditorController::notebookChanged, &NoteEditorController::pinnedChanged,
             &NoteEditorController::saveStateChanged, &NoteEditorController::saveFailureChanged,
             &NoteEditorController::storedChanged,
             &NoteEditorController::vaultChanged })
        connect(&editor_, signal, this, &EditorHeader::refresh);
    if (UIState *ui = editor_.environment().ui)
        connect(ui, &UIState::focusModeChanged, this, &EditorHeader::refresh);
    // The polish button is there only while a key is stored.
    if (EditorAIPolish *ai = editor_.environment().features.aiPolish)
        ai->watchKeyHint(this, [this] { refresh(); });
    // Return and Enter press the focused button as Space does, and open its
    // menu (the notebook and the other commands under "…").
    for (QToolButton *button : { polish_, share_, sticker_, pin_, more_ })
        button->installEventFilter(this);
    refresh();
}

// Takes part in key presses of the five buttons it is installed on; every other event goes on to
// the base class.
bool EditorHeader::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QToolButton *>(watched);
    if (button && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries the keypad modifier, so that one is masked out. With
        // Ctrl, Shift or Alt the key is left to others.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button->isEnabled()) {
            if (button->menu())
                button->showMenu();
            else
                button->click();
            // Consumed, so that the button and its parents do not act on the same press again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString EditorHeader::breadcrumbNotebook() const
{
    return notebook_->text();
}

QString EditorHeader::breadcrumbTitle() const
{
    return title_->text();
}

QString EditorHeader::saveStateText() const
{
    return saveText_->text();
}

bool EditorHeader::showsSaveStateText() const
{
    // Asks about the label itself, not the window: the answer is right even before the header is
    // on screen, when isVisible() would be false.
    return !saveText_->isHidden();
}

// Sets everything from the controller's present values and depends on no earlier call, so any
// signal may trigger it, in any order and more than once.
void EditorHeader::refresh()
{
    const Palette &p = windowPalette(this);
    const bool trashed = editor_.isTrashed();

    // The dot is made for one notebook name, so a new name needs a new dot. Testing the pointer
    // first gives a dot on the first call even when the name is empty and equals the initial
    // dotName_.
    if (!dot_ || dotName_ != editor_.notebook()) {
        delete dot_;
        dotName_ = editor_.notebook();
        dot_ = new NotebookDot(dotName_, 8, this);
        // Relies on the breadcrumb being the first item added to the row. Putting another item
        // before it would make this cast wrong; position 0 places the dot left of the notebook's
        // name.
        static_cast<QHBoxLayout *>(layout()->itemAt(0)->layout())->insertWidget(0, dot_);
    }
    notebook_->setText(editor_.notebook().isEmpty() ? QStringLiteral("Pellum yok") : editor_.notebook());
    title_->setText(editor_.title().isEmpty() ? QStringLiteral("Adsız not") : shownLine(editor_.title()));
    notebook_->update();
    title_->update();

    using S = NoteEditorController::SaveState;
    QString symbol;
    QString text;
    switch (editor_.saveState()) {
    case S::saved:
        symbol = QStringLiteral("check");
        text = QStringLiteral("Kaydedildi");
        break;
    case S::pending:
        symbol = QStringLiteral("dots");
        text = QStringLiteral("Kaydediliyor");
        break;
    case S::failed:
        symbol = QStringLiteral("alert-triangle");
        text = QStringLiteral("Kaydedilemedi");
        break;
    }
    const QColor stateColour = editor_.saveState() == S::failed ? p.danger : p.textTertiary;
    saveIcon_->setPixmap(symbolPixmap(symbol, 12, stateColour, devicePixelRatioF()));
    saveText_->setText(text);
    // A failure says why: on hovering, and to a screen reader.
    const std::optional<SaveFailure> &failure = editor_.saveFailure();
    // The symbol always carries the state as its tip, since the text beside it may be hidden. The
    // text gets a tip only on failure, when there is more to say than it shows.
    const QString why = failure ? text + QStringLiteral(": ") + failure->reason() : text;
    saveIcon_->setToolTip(why);
    saveText_->setToolTip(failure ? why : QString());
    saveText_->setAccessibleDescription(failure ? failure->reason() : QString());
    saveIcon_->setAccessibleDescription(failure ? failure->reason() : QString());
    setTextColour(saveText_, stateColour);

    const EditorAIPolish *ai = editor_.environment().features.aiPolish;
    // The service may be absent, so it is tested before its members. A note in the trash never
    // shows the button; whether a shown button can be pressed is left to refreshPolishState().
    const bool showPolish = ai && ai->keyHint() && ai->currentVault() && !trashed;
    polish_->setVisible(showPolish);
    polish_->setIcon(symbolIcon(QStringLiteral("sparkles"), p.textSecondary));
    refreshPolishState();

    const UIState *ui = editor_.environment().ui;
    focusBadge_->setVisible(ui && ui->focusMode());

    // The hook may be unset, and calling an empty std::function would throw, so it is tested
    // first. Since this is false for a trashed note, the enabling below comes down to the note not
    // being in the trash.
    const bool canShare = hooks_.canShare && hooks_.canShare() && !trashed;
    share_->setMenu(canShare ? shareMenu_ : nullptr);
    share_->setPopupMode(canShare ? QToolButton::InstantPopup : QToolButton::DelayedPopup);
    share_->setEnabled(canShare || !trashed);
    share_->setIcon(symbolIcon(QStringLiteral("share"), p.ink));

    sticker_->setEnabled(!trashed);
    sticker_->setIcon(symbolIcon(QStringLiteral("note"), p.textSecondary));
    pin_->setEnabled(!trashed);
    pin_->setIcon(symbolIcon(editor_.pinned() ? QStringLiteral("pin-filled") : QStringLiteral("pin"),
        editor_.pinned() ? p.accent : p.textSecondary));
    pin_->setToolTip(editor_.pinned() ? QStringLiteral("&Sabitlemeyi kaldır") : QStringLiteral("&Sabitle"));
    more_->setIcon(symbolIcon(QStringLiteral("dots"), p.textSecondary));
    rebuildMenu();
    // Comes after the new save text and menu are set, because the room needed depends on them.
    fitToWidth();
}

void EditorHeader::refreshPolishState()
{
    // Stops at the first visible character: a long note costs no more than
    // a short one.
    const bool hasBody = platform::containsNonWhiteSpace(editor_.text());
    // Runs at each change of the text, so enabling and opacity are touched only when they differ,
    // which spares repaints while typing.
    if (polish_->isEnabled() != hasBody)
        polish_->setEnabled(hasBody);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(polish_->graphicsEffect());
    // Made on the first call and found again through the button afterwards; setGraphicsEffect()
    // hands it to the button, which deletes it.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(polish_);
        polish_->setGraphicsEffect(effect);
    }
    const qreal opacity = hasBody ? 1.0 : 0.4;
    if (effect->opacity() != opacity)
        effect->setOpacity(opacity);
}

void EditorHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

void EditorHeader::fitToWidth()
{
    // The breadcrumb's title shrinks first; when even its shortest form
    // leaves too little room, the save state's text goes (its symbol
    // stays), so that no item is drawn over another.
    // In a narrow column (a small window) the share button and the save
    // state show their symbols only, so the note's title keeps its room.
    const bool narrow = width() < 600;
    share_->setToolButtonStyle(narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    // With the label gone, the tip is what names the button; in a wide header it would only repeat
    // the label.
    share_->setToolTip(narrow ? share_->text() : QString());
    // While the text is hidden the layout's minimum leaves it out, so its width is added to ask
    // whether it would fit. With a minimum of 610, a text of 70 and a spacing of 8, it needs 688:
    // it stays hidden at 650 and appears at 700. Once shown, it is already counted and nothing is
    // added.
    const int extra = saveText_->isHidden() ? saveText_->sizeHint().width() + layout()->spacing() : 0;
    const bool fits = !narrow && layout()->minimumSize().width() + extra <= width();
    // Already in the right state. Leaving here avoids a needless new layout pass.
    if (saveText_->isHidden() == !fits)
        return;
    saveText_->setVisible(fits);
}

// Called by refresh() and again when the menu is about to open, so it starts from an empty menu
// each time.
void EditorHeader::rebuildMenu()
{
    moreMenu_->clear();
    const bool trashed = editor_.isTrashed();
    QMenu *notebooks = moreMenu_->addMenu(QStringLiteral("&Pellum"));
    // Action groups are exclusive by default, so choosing one notebook unchecks the previous one.
    auto *group = new QActionGroup(notebooks);
    for (const QString &name : editor_.notebookChoices()) {
        QAction *a = notebooks->addAction(name.isEmpty() ? QStringLiteral("&Pellum yok") : menuText(name));
        a->setCheckable(true);
        a->setChecked(name == editor_.notebook());
        group->addAction(a);
        // The name is captured by copy, as the loop's reference is gone when the action fires. The
        // signal is triggered, which setChecked() does not send, so marking the current notebook
        // does not set it again.
        connect(a, &QAction::triggered, &editor_, [this, name] { editor_.setNotebook(name); });
    }
    moreMenu_->addAction(editor_.pinned() ? QStringLiteral("&Sabitlemeyi kaldır") : QStringLiteral("&Sabitle"), &editor_,
        &NoteEditorController::togglePin);
    const UIState *ui = editor_.environment().ui;
    // Without a UI state the entry reads as if focus mode were off.
    moreMenu_->addAction(ui && ui->focusMode() ? QStringLiteral("&Odak modundan çık") : QStringLiteral("&Odak modu"),
        &editor_, &NoteEditorController::toggleFocusMode);
    if (!trashed)
        moreMenu_->addAction(QStringLiteral("&Dışa aktar"), &editor_, &NoteEditorController::exportNote);
    moreMenu_->addSeparator();
    // A trashed note offers its return in place of the move to the trash, and export is left out
    // above.
    if (trashed)
        moreMenu_->addAction(QStringLiteral("&Geri al"), &editor_, &NoteEditorController::restoreFromTrash);
    else
        moreMenu_->addAction(QStringLiteral("Çöp &kutusuna taşı"), &editor_, &NoteEditorController::askToTrash);
}

EditorFooter::EditorFooter(NoteEditorController &editor, QWidget *parent)
    : QWidget(parent)
    , editor_(editor)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 10, 24, 10);
    counts_ = plainLabel(this, 12);
    format_ = plainLabel(this, 12);
    QFont mono = format_->font();
    mono.setFamily(QStringLiteral("monospace"));
    // The hint lets Qt pick another fixed-width font where no family has this name.
    mono.setStyleHint(QFont::Monospace);
    format_->setFont(mono);
    format_->setText(QStringLiteral("Markdown"));
    row->addWidget(counts_);
    row->addStretch(1);
    row->addWidget(format_);
    connect(&editor_, &NoteEditorController::titleChanged, this, &EditorFooter::refresh);
    connect(&editor_, &NoteEditorController::textChanged, this, &EditorFooter::refresh);
    refresh();
}

QString EditorFooter::countsText() const
{
    return counts_->text();
}

// Runs for title and text changes alike and sets the colours anew each time, so they follow the
// palette in force at that moment.
void EditorFooter::refresh()
{
    counts_->setText(editor_.countsText());
    const Palette &p = windowPalette(this);
    setTextColour(counts_, p.textTertiary);
    setTextColour(format_, p.textTertiary);
}

// A one-pixel line along the top edge parts the footer from what is above it; the layout's top
// margin of 10 keeps the labels clear of it.
void EditorFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), windowPalette(this).fill);
}

} // namespace pellum
