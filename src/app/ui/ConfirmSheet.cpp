/*
 * Builds a question sheet from buttons that carry roles and reports the outcome through one
 * signal. The constructor creates the buttons, picks the default and cancel ones and arranges them
 * in a row or a stack. A click goes through press(), which records the button and accepts or
 * rejects the dialog; done() then emits the signal before the base class finishes closing.
 * buttons_ and roles_ are parallel lists, so an index means the same button in both.
 * askConfirmation() wraps all this for callers that just want an index.
 */
#include "app/ui/ConfirmSheet.h"

#include "app/ui/AppStyle.h"
#include "app/ui/AppTheme.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellum {

namespace {

constexpr double kButtonHeight = 36;
constexpr double kButtonRadius = 10;
constexpr double kButtonPadding = 16;

} // namespace

// ---- Button -------------------------------------------------------------------

ConfirmSheetButton::ConfirmSheetButton(const QString &text, ConfirmRole role, QWidget *parent)
    : QAbstractButton(parent)
    , role_(role)
{
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    setFont(themeFont(13.5, QFont::Medium));
    setAccessibleName(text);
    // The application's focus ring goes round it.
    setProperty(kFocusRingRadiusProperty, kButtonRadius);
}

QColor ConfirmSheetButton::fillColour() const
{
    const Palette &p = windowPalette(this);
    switch (role_) {
    case ConfirmRole::destructive:
        return p.danger;
    case ConfirmRole::action:
        return p.accent;
    case ConfirmRole::cancel:
        break;
    }
    // Cancel ends up here: a plain surface fill, which paintEvent() sets off with a border.
    return p.surface;
}

QColor ConfirmSheetButton::labelColour() const
{
    const Palette &p = windowPalette(this);
    return role_ == ConfirmRole::cancel ? p.ink : p.onAccent;
}

QSize ConfirmSheetButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up so that a fractional advance never cuts the label: 60.2 plus 32 of padding gives
    // 93. A short label of 40 comes to 72 and is widened to 88 below.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * kButtonPadding));
    return { std::max(width, 88), static_cast<int>(kButtonHeight) };
}

void ConfirmSheetButton::paintEvent(QPaintEvent *)
{
    const Palette &p = windowPalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Faded while it cannot be pressed, as every button of the theme.
    if (!isEnabled())
        painter.setOpacity(0.45);
    // A one pixel pen is centred on its path, so the half pixel inset puts the border on whole
    // pixels inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Pressing scales the fill's own alpha instead of setting one, so a colour that is already
    // translucent keeps its proportion.
    QColor fill = fillColour();
    if (isDown())
        fill.setAlphaF(fill.alphaF() * (role_ == ConfirmRole::cancel ? 0.7 : 0.85));
    painter.setBrush(fill);
    painter.setPen(role_ == ConfirmRole::cancel ? QPen(p.border, 1) : QPen(Qt::NoPen));
    painter.drawRoundedRect(box, kButtonRadius, kButtonRadius);
    painter.setPen(labelColour());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- Sheet --------------------------------------------------------------------

ConfirmSheet::ConfirmSheet(
    const QString &title, const QString &message, std::vector<ConfirmButton> buttons, QWidget *parent)
    : Sheet(parent)
{
    // The question is the sheet's own heading; the title bar names the
    // window it belongs to, as a sheet of that window.
    setAccessibleName(title);
    setTitle(parent ? parent->window()->windowTitle() : QStringLiteral("Pellum"));
    setSheetWidth(kWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(6);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("confirmTitle"));
    // Plain text keeps markup characters in a caller's string, such as a note's name, literal.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(themeFont(15, QFont::DemiBold));
    column->addWidget(title_);
    message_ = new QLabel(message, this);
    message_->setObjectName(QStringLiteral("confirmMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(themeFont(13, QFont::Normal));
    // A hidden label takes no room in the column, so an empty message leaves no blank line.
    message_->setVisible(!message.isEmpty());
    column->addWidget(message_);
    column->addSpacing(14);

    // Appended after the caller's buttons so that their indices stay valid, which
    // askConfirmation() relies on. It also guarantees that cancel_ is set after the loop below.
    if (std::none_of(buttons.begin(), buttons.end(), [](const ConfirmButton &b) { return b.role == ConfirmRole::cancel; }))
        buttons.push_back({ QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancelButton") });

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    // The cancel button stands first, the actions after it, the last one
    // at the trailing edge.
    std::vector<QAbstractButton *> cancels;
    // Holds the destructive buttons too, in the caller's order.
    std::vector<QAbstractButton *> actions;
    for (const ConfirmButton &b : buttons) {
        auto *button = new ConfirmSheetButton(b.text, b.role, this);
        if (!b.objectName.isEmpty())
            button->setObjectName(b.objectName);
        buttons_.push_back(button);
        roles_.push_back(b.role);
        (b.role == ConfirmRole::cancel ? cancels : actions).push_back(button);
        if (b.role == ConfirmRole::cancel && !cancel_)
            cancel_ = button;
        // The first action wins when there are several. Destructive buttons are passed over, so
        // default_ can still be null after the loop.
        if (b.role == ConfirmRole::action && !default_)
            default_ = button;
        connect(button, &QAbstractButton::clicked, this, [this, button] { press(button); });
    }
    if (!default_)
        default_ = cancel_;
    // Return presses the focused button when the keyboard moved there, else
    // the default, which has the focus first.
    setKeys(default_, cancel_, default_);
    // Buttons whose labels do not fit side by side stand one under the
    // other at the sheet's width, the actions first, so no label is cut.
    int wanted = 0;
    // Each button adds its width and one spacing, so the sum has one spacing too many, which the
    // test below takes off. With 372 pixels between the margins, three buttons of 120 need 384 - 8
    // = 376 and are stacked; two of 150 need 308 and stay in a row.
    for (QAbstractButton *b : buttons_)
        wanted += b->sizeHint().width() + row->spacing();
    const QMargins margins = column->contentsMargins();
    if (wanted - row->spacing() > kWidth - margins.left() - margins.right()) {
        // The row has not been added to the column yet, so nothing else owns it. It holds no
        // buttons at this point; those are children of the sheet.
        delete row;
        auto *stack = new QVBoxLayout;
        stack->setSpacing(8);
        for (QAbstractButton *b : actions)
            stack->addWidget(b);
        for (QAbstractButton *b : cancels)
            stack->addWidget(b);
        column->addLayout(stack);
        return;
    }
    for (QAbstractButton *b : cancels)
        row->addWidget(b);
    for (QAbstractButton *b : actions)
        row->addWidget(b);
    column->addLayout(row);
}

ConfirmSheet::~ConfirmSheet() = default;

QString ConfirmSheet::title() const
{
    return title_->text();
}

QString ConfirmSheet::message() const
{
    return message_->text();
}

// A null or unknown button counts as cancel, so press() would reject rather than accept for it.
ConfirmRole ConfirmSheet::roleOf(const QAbstractButton *button) const
{
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i] == button)
            return roles_[i];
    }
    return ConfirmRole::cancel;
}

QSize ConfirmSheet::sizeHint() const
{
    return { kWidth, QDialog::sizeHint().height() };
}

void ConfirmSheet::present()
{
    // The size must be settled first, since the position below is computed from width() and
    // height().
    adjustSize();
    if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect frame = owner->geometry();
        // Hangs from the top of the window, centred, like a sheet.
        const int x = frame.x() + (frame.width() - width()) / 2;
        // A third of the spare height, between 0 and 96. A 240 high sheet on a 900 high window
        // gets 220, cut to 96; a 250 high one on 400 gets 50; a sheet taller than its window
        // starts at the top.
        const int y = frame.y() + std::min(96, std::max(0, (frame.height() - height()) / 3));
        move(x, y);
    }
    // Returns at once instead of waiting for an answer, which arrives through finished().
    open();
}

void ConfirmSheet::press(QAbstractButton *button)
{
    if (finished_)
        return;
    // Must be set before reject() or accept(), because both lead to done(), which sends this
    // pointer.
    clicked_ = button;
    if (roleOf(button) == ConfirmRole::cancel)
        reject();
    else
        accept();
}

// Closing without a button press also comes through here, with clicked_ still null.
void ConfirmSheet::done(int result)
{
    if (!finished_) {
        // Set before the signal, so a handler that closes the sheet again cannot cause a second
        // one.
        finished_ = true;
        Q_EMIT finished(clicked_);
    }
    Sheet::done(result);
}

void ConfirmSheet::showEvent(QShowEvent *event)
{
    // The labels take their colours at each show, while the frame and buttons read the palette at
    // each paint.
    const Palette &p = windowPalette(this);
    setTextColour(title_, p.ink);
    setTextColour(message_, p.textSecondary);
    Sheet::showEvent(event);
}

void ConfirmSheet::paintEvent(QPaintEvent *)
{
    const Palette &p = windowPalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), p.panel);
    // A window of its own has square corners wherever no compositor
    // blends them: a hairline frame, no rounding.
    painter.setPen(QPen(p.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

ConfirmSheet *askConfirmation(QWidget *parent, const QString &title, const QString &message,
    std::vector<ConfirmButton> buttons, std::function<void(int)> onChosen)
{
    // Counted before the vector is moved away and before the constructor can add a button. For two
    // buttons without a cancel this is 2 while the sheet has three, so pressing the added one
    // matches nothing and reports -1. A cancel button the caller supplied reports its own index.
    const std::size_t given = buttons.size();
    auto *sheet = new ConfirmSheet(title, message, std::move(buttons), parent);
    // The sheet deletes itself once closed, so the returned pointer must not be used after that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(sheet, &ConfirmSheet::finished, sheet,
        [sheet, given, onChosen = std::move(onChosen)](QAbstractButton *clicked) {
            int index = -1;
            const auto &all = sheet->buttons();
            for (std::size_t i = 0; i < given && i < all.size(); ++i) {
                if (all[i] == clicked)
                    index = static_cast<int>(i);
            }
            // Runs from within done(), before the base class closes the sheet, so the sheet still
            // exists here.
            if (onChosen)
                onChosen(index);
        });
    sheet->present();
    return sheet;
}

} // namespace pellum
