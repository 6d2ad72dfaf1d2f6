/*
 * Draws a six-digit keypad and keeps the text typed on it. Clicks on the tiles and keys from the
 * keyboard both end in press(), which edits the text through setPin(); that in turn refreshes the
 * dots and their accessible name by updateState(). When a digit fills the last place, press()
 * emits completed(), and the pad then takes no further digit until the owner clears it or the user
 * deletes one.
 */
#include "access/PINPad.h"

#include "access/PasswordGateWidgets.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pellum {

namespace {

constexpr int kKeyWidth = 76;
constexpr int kKeyHeight = 60;
constexpr double kDot = 14;
constexpr double kDotSpacing = 14;

bool isASCIIDigit(const QString &key)
{
    return key.size() == 1 && key.at(0).unicode() >= u'0' && key.at(0).unicode() <= u'9';
}

} // namespace

// The six dots; one accessibility element with the count as its name.
class PINPad::Dots : public QWidget {
public:
    explicit Dots(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(qRound(kDot) + 2);
    }
    void setCount(int count)
    {
        count_ = count;
        update();
    }
    // Six dots and five gaps of 14 make 154, plus 2 to spare: 156 wide. The height is fixed at 16
    // in the constructor.
    QSize sizeHint() const override { return { qRound(kLength * kDot + (kLength - 1) * kDotSpacing) + 2, height() }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = windowPalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double total = kLength * kDot + (kLength - 1) * kDotSpacing;
        double x = (width() - total) / 2.0;
        const double y = (height() - kDot) / 2.0;
        for (int i = 0; i < kLength; ++i, x += kDot + kDotSpacing) {
            const bool filled = i < count_;
            // The inset of 0.75 is half the pen width, so the outer edge of the stroke lands on
            // the 14 wide dot: 12.5 + 2 * 0.75 = 14.
            const QRectF circle(x + 0.75, y + 0.75, kDot - 1.5, kDot - 1.5);
            painter.setBrush(filled ? QBrush(palette.accent) : QBrush(Qt::NoBrush));
            painter.setPen(QPen(filled ? palette.accent : palette.textFaint, 1.5));
            painter.drawEllipse(circle);
        }
    }

private:
    int count_ = 0;
};

// One key: a digit on a rounded tile, or the delete symbol on a clear one.
class PINPad::Key : public QAbstractButton {
public:
    Key(const QString &label, QWidget *parent)
        : QAbstractButton(parent)
        , label_(label)
    {
        setFixedSize(kKeyWidth, kKeyHeight);
        // A click must not take the keyboard focus away from the pad, or typed digits would stop
        // arriving there.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        const bool isDelete = label == PINPad::deleteKey();
        setAccessibleName(isDelete ? QStringLiteral("Sil") : label);
        // The delete key keeps its button text empty and is announced by its accessible name;
        // painting goes by label_, not by text().
        if (!isDelete)
            setText(label);
    }
    const QString &label() const { return label_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = windowPalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.4);
        const bool isDelete = label_ == PINPad::deleteKey();
        if (!isDelete) {
            QPainterPath tile;
            tile.addRoundedRect(QRectF(rect()), 16, 16);
            painter.fillPath(tile, palette.chip);
            painter.setPen(palette.ink);
            QFont font = themeFont(26, QFont::Medium);
            painter.setFont(font);
            painter.drawText(rect(), Qt::AlignCenter, label_);
        } else {
            const double side = 22;
            const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
            // The source rectangle spans the whole pixmap in its own pixels, so it is fitted into
            // the 22 by 22 box whatever resolution it was made in.
            const QPixmap pixmap
                = symbolPixmap(QStringLiteral("backspace"), qRound(side), palette.ink, devicePixelRatioF());
            painter.drawPixmap(box, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
        }
    }

private:
    QString label_;
};

// The order is the layout: index i goes to row i / 3, column i % 3. Index 9, the empty label,
// lands in row 3, column 0, with 0 and delete to its right.
const QStringList &PINPad::keys()
{
    static const QStringList labels = { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
        QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
        QStringLiteral("9"), QString(), QStringLiteral("0"), deleteKey() };
    return labels;
}

PINPad::PINPad(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The pad itself takes the digits typed: a screen reader names it, and
    // the ring goes round it while it has the keyboard.
    setAccessibleName(QStringLiteral("Parola PIN'i"));
    KeyboardFocus::setTakesFocusRing(this, true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    dots_ = new Dots(this);
    column->addWidget(dots_);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(14);
    const QStringList &labels = keys();
    for (int i = 0; i < labels.size(); ++i) {
        const int row = i / 3, col = i % 3;
        if (labels.at(i).isEmpty()) {
            // The empty label gets a spacer the size of a key and no Key object, so keys_ holds
            // eleven buttons and keyButton() finds none for it.
            grid->addItem(new QSpacerItem(kKeyWidth, kKeyHeight, QSizePolicy::Fixed, QSizePolicy::Fixed), row, col);
            continue;
        }
        auto *key = new Key(labels.at(i), this);
        connect(key, &QAbstractButton::clicked, this, [this, key] { press(key->label()); });
        grid->addWidget(key, row, col);
        keys_.append(key);
    }
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addLayout(grid);
    centred->addStretch(1);
    column->addLayout(centred);
    updateState();
}

// Neither checks the text nor emits completed(), and it works while the pad is disabled, so an
// owner can clear the pad at any time.
void PINPad::setPin(const QString &pin)
{
    if (pin_ == pin)
        return;
    pin_ = pin;
    updateState();
}

// Only the tiles are disabled, not the pad widget: it keeps the focus, and typed digits still
// reach keyPressEvent(), where press() ignores them.
void PINPad::setPadDisabled(bool disabled)
{
    if (disabled_ == disabled)
        return;
    disabled_ = disabled;
    for (Key *key : std::as_const(keys_))
        key->setEnabled(!disabled);
}

void PINPad::press(const QString &key)
{
    if (disabled_)
        return;
    if (key == deleteKey()) {
        if (!pin_.isEmpty())
            setPin(pin_.left(pin_.size() - 1));
        return;
    }
    // A full pad refuses more digits, so completed() fires once per filling: "12345" plus "6"
    // emits "123456", and a seventh digit does nothing.
    if (pin_.size() >= kLength || !isASCIIDigit(key))
        return;
    setPin(pin_ + key);
    if (pin_.size() == kLength) {
        // A copy: the receiver usually clears the pad.
        const QString entered = pin_;
        // The text and the dots are already up to date here, and no member is used afterwards, so
        // the receiver may change the pad from its slot.
        Q_EMIT completed(entered);
    }
}

QString PINPad::dotsText() const
{
    return QString::number(pin_.size()) + QStringLiteral(" / 6 rakam girildi");
}

QAbstractButton *PINPad::keyButton(const QString &label) const
{
    for (Key *key : keys_)
        if (key->label() == label)
            return key;
    return nullptr;
}

void PINPad::updateState()
{
    // setPin() accepts text of any length, so the count is capped at the number of dots.
    dots_->setCount(static_cast<int>(std::min<qsizetype>(pin_.size(), kLength)));
    dots_->setAccessibleName(dotsText());
}

void PINPad::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        press(deleteKey());
        event->accept();
        return;
    }
    const QString text = event->text();
    // all_of is true for an empty range, so without the isEmpty() test a key that yields no text,
    // such as Shift, would be swallowed. isDigit() also accepts digits of other scripts; press()
    // drops those, but the event still counts as handled.
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    if (digits) {
        press(text);
        event->accept();
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that the parent can handle
    // them.
    QWidget::keyPressEvent(event);
}

} // namespace pellum
