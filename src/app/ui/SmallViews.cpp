/*
 * Small self-painted widgets that share a few helpers for rounded shapes and text sizes. Those
 * that paint themselves read the window's palette while painting, so an appearance switch needs
 * only a repaint. Where child widgets hold colours, as in the search and labelled fields, painting
 * compares those with the palette and updates them when they differ. Size hints and painting use
 * the same fonts and margins, so a change to one must be made in the other. Input is handled only
 * by the search field, which passes on its editor's changes, and by a toast with an action, which
 * turns a press and release into a click.
 */
#include "app/ui/SmallViews.h"

#include "app/ui/KeyboardFocus.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"
#include "vault/DateTexts.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace pellum {

// ---- ElidedLabel --------------------------------------------------------------

QString ElidedLabel::shownText() const
{
    // Measured against the current width at each call, so the result changes as the label is
    // resized; text() keeps the whole string.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A width of 0 lets a layout squeeze the label below its text's width; QLabel's own minimum
    // would hold the row open.
    return { 0, QLabel::minimumSizeHint().height() };
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    // Uses the active colours for every enabled label, so the text does not change when its window
    // loses the focus.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

namespace {

// Rounds up, so that a fractional size such as 8.5 gets 9 whole points and is not clipped.
int up(double v)
{
    return static_cast<int>(std::ceil(v));
}

void fillRounded(QPainter &p, const QRectF &r, double radius, const QColor &c)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
}

// The padding counts on both sides: h = 7 adds 14 to the width, v = 2 adds 4 to the height.
QSizeF paddedText(const QFont &font, const QString &text, double h, double v)
{
    const QFontMetricsF m(font);
    return { m.horizontalAdvance(text) + 2 * h, m.height() + 2 * v };
}

} // namespace

// ---- NotebookDot -------------------------------------------------------------

NotebookDot::NotebookDot(QString name, double size, QWidget *parent)
    : QWidget(parent)
    , name_(std::move(name))
    , size_(size)
{
    // size_ is already set by the initialiser list, which sizeHint() needs here.
    setFixedSize(sizeHint());
    setAccessibleName(QString());
}

QSize NotebookDot::sizeHint() const
{
    return { up(size_), up(size_) };
}

void NotebookDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fills the exact fractional size, which may be a little smaller than the widget.
    fillRounded(p, QRectF(0, 0, size_, size_), cornerRadius(), colour());
}

// ---- TagPill -----------------------------------------------------------------

TagPill::TagPill(QString text, bool accent, double size, QWidget *parent)
    : QWidget(parent)
    , text_(std::move(text))
    , accent_(accent)
    , size_(size)
{
    // A layout neither stretches nor squeezes the pill, so its text is not cut.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor TagPill::textColour() const
{
    return accent_ ? windowPalette(this).accentText : windowPalette(this).textSecondary;
}

QColor TagPill::backgroundColour() const
{
    return accent_ ? windowPalette(this).accentSoft : windowPalette(this).chip;
}

QSize TagPill::sizeHint() const
{
    // toSize() rounds to the nearest whole number, which may be down; the extra point makes up for
    // it. A width of 54.4 becomes 54, then 55.
    return paddedText(themeFont(size_, QFont::Normal), text_, 7, 2).toSize() + QSize(1, 1);
}

void TagPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, QRectF(rect()), 6, backgroundColour());
    p.setFont(themeFont(size_, QFont::Normal));
    p.setPen(textColour());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

// ---- SectionLabel ------------------------------------------------------------

SectionLabel::SectionLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , shown_(turkishLocale().toUpper(text))
{
    // The text was upper-cased through the locale in the initialiser, so the size hint and the
    // painting work on the same string. The width may change with the layout, the height may not.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

namespace {

// One font for measuring and painting: the letter spacing widens the text, and a hint without it
// would be too narrow.
QFont sectionFont()
{
    QFont f = themeFont(12, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return f;
}

} // namespace

QSize SectionLabel::sizeHint() const
{
    // No padding, only the point that covers rounding.
    return paddedText(sectionFont(), shown_, 0, 0).toSize() + QSize(1, 1);
}

void SectionLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(sectionFont());
    p.setPen(windowPalette(this).textTertiary);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown_);
}

// ---- Badge -------------------------------------------------------------------

Badge::Badge(QString text, QWidget *parent)
    : QWidget(parent)
    , text_(std::move(text))
{
    // Never squeezed: always as large as its text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Badge::sizeHint() const
{
    // The font and the text must match those in paintEvent, or the text would no longer fit its
    // padding.
    return paddedText(themeFont(11, QFont::DemiBold), text_, 7, 2).toSize() + QSize(1, 1);
}

void Badge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the height makes both ends full half circles.
    const double radius = height() / 2.0;
    fillRounded(p, QRectF(rect()), radius, windowPalette(this).accentSoft);
    p.setFont(themeFont(11, QFont::DemiBold));
    p.setPen(windowPalette(this).accentText);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

// ---- PellumLogo --------------------------------------------------------------

PellumLogo::PellumLogo(double size, QWidget *parent)
    : QWidget(parent)
    , size_(size)
{
    setFixedSize(sizeHint());
}

std::vector<QLineF> PellumLogo::strokes(double side)
{
    // The coordinates are on a grid of 28 units. At a side of 56 one unit is 2 points, so the
    // first stroke runs from (16, 19) to (40, 19). All three start at the same x and grow shorter
    // downwards.
    const double u = side / 28.0;
    return { QLineF(8 * u, 9.5 * u, 20 * u, 9.5 * u), QLineF(8 * u, 14 * u, 17 * u, 14 * u),
        QLineF(8 * u, 18.5 * u, 14 * u, 18.5 * u) };
}

QSize PellumLogo::sizeHint() const
{
    return { up(size_), up(size_) };
}

void PellumLogo::paintEvent(QPaintEvent *)
{
    const Palette &palette = windowPalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The corner radius grows with the logo, about 16 at a size of 56, so its shape is the same at
    // every size.
    fillRounded(p, QRectF(0, 0, size_, size_), 0.29 * size_, palette.ink);
    QPen pen(palette.background, strokeWidth(size_), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    for (const QLineF &line : strokes(size_))
        p.drawLine(line);
}

// ---- SearchField -------------------------------------------------------------

SearchField::SearchField(const QString &placeholder, double height, QWidget *parent)
    : QWidget(parent)
    , edit_(new QLineEdit(this))
    , clear_(new QToolButton(this))
    , height_(height)
{
    auto *row = new QHBoxLayout(this);
    // The left margin of 40 is the distance to the edge, the symbol's width and the gap before the
    // text; paintEvent places the symbol by the same 14 and 16.
    row->setContentsMargins(14 + 16 + 10, 0, 14, 0); // the symbol is painted in the margin
    row->setSpacing(10);
    edit_->setPlaceholderText(placeholder);
    edit_->setFrame(false);
    edit_->setFont(themeFont(16, QFont::Normal));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(edit_, 1);

    clear_->setAutoRaise(true);
    clear_->setAccessibleName(QStringLiteral("Aramayı temizle"));
    clear_->setToolTip(QStringLiteral("Aramayı temizle"));
    clear_->setCursor(Qt::ArrowCursor);
    clear_->setFixedSize(18, 18);
    // Hidden while there is nothing to clear; the textChanged handler below shows it with the
    // first character.
    clear_->setVisible(false);
    row->addWidget(clear_);

    // Clearing goes through the editor, whose textChanged then hides the button and tells the
    // field's listeners.
    connect(clear_, &QToolButton::clicked, this, [this] { edit_->clear(); });
    // setText() comes through here as well, so listeners also hear of changes made by code, not
    // just typing.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString &t) {
        clear_->setVisible(!t.isEmpty());
        Q_EMIT textChanged(t);
    });
    setFixedHeight(up(height_));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The 14 is the same corner radius that paintEvent gives the card.
    KeyboardFocus::setFieldBox(this, 14);
    // Comes after both children are set up, since it writes to the editor and the button.
    applyColours();
}

QString SearchField::text() const
{
    return edit_->text();
}

void SearchField::setText(const QString &text)
{
    edit_->setText(text);
}

QSize SearchField::sizeHint() const
{
    return { 240, up(height_) };
}

void SearchField::applyColours()
{
    const Palette &palette = windowPalette(this);
    // Starts from the editor's present palette, so the roles not named here keep their colours.
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Text, palette.ink);
    // The card painted behind the editor shows through.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, palette.textTertiary);
    edit_->setPalette(pal);
    const QColor tertiary = palette.textTertiary;
    QPixmap symbol(36, 36);
    // 36 pixels at a ratio of 2 make 18 points, so the symbol is drawn in an 18 by 18 rectangle
    // and stays sharp on dense screens.
    symbol.setDevicePixelRatio(2);
    symbol.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter p(&symbol);
        paintSymbol(p, QStringLiteral("circle-x-filled"), QRectF(0, 0, 18, 18), tertiary);
    }
    clear_->setIcon(QIcon(symbol));
    clear_->setIconSize(QSize(18, 18));
}

void SearchField::changeEvent(QEvent *event)
{
    // applyColours() sets the palettes of the children, not of this widget, so it does not lead
    // back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange
        || event->type() == QEvent::DynamicPropertyChange)
        applyColours();
    QWidget::changeEvent(event);
}

void SearchField::paintEvent(QPaintEvent *)
{
    const Palette &palette = windowPalette(this);
    QPainter p(this);
    // The half-point inset puts the card's edge on the centres of the outer pixels instead of
    // between two of them.
    paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.surface, 14, palette);
    // Sits in the left margin, centred vertically: in a field 46 high it starts at 15.
    paintSymbol(p, QStringLiteral("search"), QRectF(14, (height() - 16) / 2.0, 16, 16), palette.textSecondary);
    // Colours follow an appearance switch of the window.
    if (edit_->palette().color(QPalette::Text) != palette.ink)
        applyColours();
}

// ---- LabeledField ------------------------------------------------------------

LabeledField::LabeledField(const QString &label, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , label_(new QLabel(label, this))
    , frame_(new QWidget(this))
    , content_(content)
{
    // The caption stands above the frame, and the content lies inside the frame, which is what
    // gets painted as the box.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Characters that look like markup are shown as they are.
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(themeFont(13, QFont::Medium));
    // A field titled by its placeholder alone has no caption.
    label_->setVisible(!label.isEmpty());
    column->addWidget(label_);
    // A screen reader reads a field by its caption (the placeholder is an
    // example of what goes in it), unless the field has a name of its own.
    if (!label.isEmpty() && content_->accessibleName().isEmpty())
        content_->setAccessibleName(label);

    auto *inner = new QHBoxLayout(frame_);
    inner->setContentsMargins(14, 0, 14, 0);
    // From here the frame owns the content, whatever its parent was before.
    content_->setParent(frame_);
    content_->setFont(themeFont(16, QFont::Normal));
    if (auto *edit = qobject_cast<QLineEdit *>(content_))
        edit->setFrame(false);
    inner->addWidget(content_);
    frame_->setMinimumHeight(46);
    frame_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The frame is a plain QWidget, so its box is painted from this object's event filter instead
    // of a subclass.
    frame_->installEventFilter(this);
    // The 12 is the corner radius used for the card in eventFilter.
    KeyboardFocus::setFieldBox(frame_, 12);
    column->addWidget(frame_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool LabeledField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == frame_ && event->type() == QEvent::Paint) {
        const Palette &palette = windowPalette(this);
        // Colours follow an appearance switch of the window.
        if (label_->palette().color(QPalette::WindowText) != palette.textSecondary) {
            // Done only when the colour differs: setting a palette asks for a repaint, and doing
            // so in every paint would keep the field repainting.
            QPalette labelPalette = label_->palette();
            labelPalette.setColor(QPalette::WindowText, palette.textSecondary);
            label_->setPalette(labelPalette);
        }
        if (content_->palette().color(QPalette::Text) != palette.ink) {
            QPalette contentPalette = content_->palette();
            contentPalette.setColor(QPalette::Text, palette.ink);
            // Lets the frame's card show behind the content.
            contentPalette.setColor(QPalette::Base, Qt::transparent);
            content_->setPalette(contentPalette);
        }
        QPainter p(frame_);
        paintCard(p, QRectF(frame_->rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.field, 12, palette);
        // The frame's painting is complete, so its own handler is skipped; the label and the
        // content still get paint events of their own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- ToastView ---------------------------------------------------------------

ToastView::ToastView(QString text, QWidget *parent)
    : ToastView(std::move(text), QString(), parent)
{ }

// A toast with a look has no action, so it takes no clicks.
ToastView::ToastView(QString text, Look look, QWidget *parent)
    : ToastView(std::move(text), QString(), parent)
{
    look_ = look;
    if (look_ == Look::progress) {
        spinner_ = new ProgressSpinner(14, windowPalette(this).background, this);
        // Reads text_ because the parameter has already been moved into it by the delegated
        // constructor.
        spinner_->setAccessibleName(text_);
    } else {
        // What a screen reader (and a journey) reads of the toast.
        setAccessibleName(text_);
    }
}

// The other two constructors end here, so the shadow and the size policy are set in one place.
ToastView::ToastView(QString text, QString actionLabel, QWidget *parent)
    : QWidget(parent)
    , text_(std::move(text))
    , action_(std::move(actionLabel))
{
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 38)); // black at 0.15
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    // The widget takes ownership of the effect.
    setGraphicsEffect(shadow);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only a toast with an action behaves like a button, so only this one gets the hand cursor and
    // a name that includes the action.
    if (!action_.isEmpty()) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text_ + QLatin1Char(' ') + action_);
    }
}

namespace {

constexpr double kToastActionGap = 10;

// Shared by sizeHint and paintEvent, so the room reserved for the action is the room it takes.
QFont toastActionFont()
{
    QFont font = themeFont(13.5, QFont::Bold);
    font.setUnderline(true);
    return font;
}

} // namespace

QSize ToastView::sizeHint() const
{
    const QSizeF text = paddedText(themeFont(13.5, QFont::Medium), text_, 0, 0);
    // Edge, mark, gap, text and edge: a text 100 wide gives 150, to which an action adds the gap
    // and its own width.
    double width = 14 + 14 + 8 + text.width() + 14;
    if (!action_.isEmpty())
        width += kToastActionGap + paddedText(toastActionFont(), action_, 0, 0).width();
    // At least as high as the mark, with 10 above and below: a text 17 high gives 37, and 38 with
    // the rounding point.
    return QSizeF(width, std::max(text.height(), 14.0) + 20).toSize() + QSize(1, 1);
}

void ToastView::paintEvent(QPaintEvent *)
{
    const Palette &palette = windowPalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, QRectF(rect()), height() / 2.0, look_ == Look::failure ? palette.danger : palette.ink);
    // The same 14-point square that resizeEvent gives the spinner; at a height of 38 it starts at
    // 12.
    const QRectF mark(14, (height() - 14) / 2.0, 14, 14);
    // In a progress toast the spinner, a child widget, fills this place, so no symbol is painted
    // under it.
    if (look_ != Look::progress) {
        paintSymbol(p,
            look_ == Look::failure ? QStringLiteral("alert-triangle") : QStringLiteral("circle-check"),
            mark, palette.background);
    }
    p.setPen(palette.background);
    int actionWidth = 0;
    if (!action_.isEmpty()) {
        // The action keeps its place at the right end; a text too long for
        // the window is cut before it.
        const QFont font = toastActionFont();
        // Rounded up, so the action's last letter is not cut off.
        actionWidth = up(QFontMetricsF(font).horizontalAdvance(action_));
        p.setFont(font);
        // In a toast 300 wide, an action 60 wide starts at 226 and ends at the right margin; the
        // added point is spare room for the glyphs.
        p.drawText(QRect(width() - 14 - actionWidth, 0, actionWidth + 1, height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, action_);
        actionWidth += up(kToastActionGap);
    }
    p.setFont(themeFont(13.5, QFont::Medium));
    p.drawText(QRect(14 + 14 + 8, 0, width() - 36 - actionWidth, height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

void ToastView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The spinner is in no layout, so it is placed here each time the toast gets a size; other
    // looks have none.
    if (spinner_)
        spinner_->setGeometry(14, (height() - 14) / 2, 14, 14);
}

void ToastView::mousePressEvent(QMouseEvent *event)
{
    // Without an action, or with another button, the press is left to QWidget, and pressed_ stays
    // as it was.
    if (action_.isEmpty() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Remembered so that a release counts as a click only when the press began on this toast.
    pressed_ = true;
    event->accept();
}

void ToastView::mouseReleaseEvent(QMouseEvent *event)
{
    // Read and cleared before any return, so no release leaves an old press behind for the next
    // one.
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (!wasPressed || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Dragging off the toast before letting go cancels the click. The signal comes last, after the
    // state has been reset.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

} // namespace pellum
