/*
 * Builds and paints the editor's format bar from one Config. A new configuration either updates
 * undo and redo in place or, when the set of items differs, tears the row down and builds it
 * again. The buttons look up their callbacks in config_ when clicked, so replaced callbacks work
 * without a rebuild. countItems() has to agree with rebuild(), because the width worked out from
 * its counts decides whether a compact bar shows the hint box. The shadow behind the bar is a
 * graphics effect that keeps its blurred picture between repaints.
 */
#include "notes/FormatToolbar.h"

#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "notes/NoteCardParts.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pellum {

namespace {

// The bar's drop shadow (black at 0.18, a blur of 24 points, 8 points down)
// drawn from a picture made once per size. Qt's drop-shadow effect renders
// the bar off screen and blurs it on every repaint, and the bar floats over
// the text: every repaint of the text under it paid for that.
class ToolbarShadowEffect : public QGraphicsEffect {
public:
    // Used twice: as the room left around the bar for the shadow, and, halved, as the reach of one
    // blur pass.
    static constexpr qreal kBlur = 24;
    static constexpr qreal kDown = 8;

    // The radius is a function because the bar can switch between compact and full after the
    // effect is made; draw() asks for it each time.
    ToolbarShadowEffect(std::function<qreal()> cornerRadius, QObject *parent)
        : QGraphicsEffect(parent)
        , cornerRadius_(std::move(cornerRadius))
    { }

    // Tells Qt how far the effect paints beyond the bar, so the shadow is neither clipped nor left
    // behind on repaints. A bar of 300 by 44 at the origin gives a rectangle from -24, -16 to 324,
    // 76.
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        return rect.adjusted(-kBlur, -kBlur + kDown, kBlur, kBlur + kDown);
    }

protected:
    void draw(QPainter *painter) override
    {
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const qreal radius = cornerRadius_();
        // A change of screen scale counts as much as a change of size, since the picture is made
        // in device pixels.
        if (picture_.isNull() || size_ != source.size() || ratio_ != ratio || radius_ != radius) {
            size_ = source.size();
            ratio_ = ratio;
            radius_ = radius;
            picture_ = shadowPicture(size_, radius_, ratio_);
        }
        // The picture carries its own margin, so it starts that far left of and above the bar,
        // then moves down by kDown. The bar itself is drawn after it and covers the middle.
        painter->drawImage(QPointF(source.left() - kBlur, source.top() - kBlur + kDown), picture_);
        drawSource(painter);
    }

private:
    // The rounded shape's alpha, blurred by three box passes each way (close
    // to a Gaussian of half the blur radius), as black at 0.18.
    static QImage shadowPicture(QSizeF size, qreal radius, qreal ratio)
    {
        // From here on sizes are in device pixels. At a ratio of 2, a bar of 300 by 44 gets a
        // margin of 48 and a picture of 696 by 184.
        const int margin = static_cast<int>(std::ceil(kBlur * ratio));
        const int w = static_cast<int>(std::ceil(size.width() * ratio)) + 2 * margin;
        const int h = static_cast<int>(std::ceil(size.height() * ratio)) + 2 * margin;
        if (w <= 0 || h <= 0)
            return {};
        QImage shape(w, h, QImage::Format_Alpha8);
        shape.fill(0);
        {
            // The inner scope ends the painter before the pixels are read back.
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(
                QRectF(margin, margin, size.width() * ratio, size.height() * ratio), radius * ratio, radius * ratio);
            p.fillPath(path, Qt::black);
        }
        std::vector<int> a(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            const uchar *line = shape.constScanLine(y);
            for (int x = 0; x < w; ++x)
                a[static_cast<std::size_t>(y) * w + x] = line[x];
        }
        // At a ratio of 1 this is 12, so each pass averages 25 neighbouring values; the floor of 1
        // keeps some blur at tiny ratios.
        const int half = std::max(1, static_cast<int>(std::lround(kBlur * ratio / 2)));
        std::vector<int> line;
        // Averages `count` lines of `length` values each. `step` is the distance between
        // neighbours within a line and `stride` the distance between the starts of two lines,
        // which lets the same code run along rows and down columns of one flat array.
        const auto pass = [&](int count, int length, int step, int stride) {
            line.resize(static_cast<std::size_t>(length));
            for (int i = 0; i < count; ++i) {
                int *start = a.data() + static_cast<std::ptrdiff_t>(i) * stride;
                // Results are written over the input, so the old values are copied out first;
                // otherwise later sums would take in values that are already blurred.
                for (int k = 0; k < length; ++k)
                    line[k] = start[static_cast<std::ptrdiff_t>(k) * step];
                long sum = 0;
                const int width = 2 * half + 1;
                // Fills the window centred on the first value. Places outside the line count as 0
                // while the divisor stays the full window width, so values near the ends fade.
                for (int k = -half; k <= half; ++k)
                    sum += (k >= 0 && k < length) ? line[k] : 0;
                for (int k = 0; k < length; ++k) {
                    start[static_cast<std::ptrdiff_t>(k) * step] = static_cast<int>(sum / width);
                    // Moving the window one place drops the value on its left end and takes in the
                    // next on the right, so the cost per value does not grow with the blur. With
                    // half at 12, the step after k = 20 drops line[8] and adds line[33].
                    const int out = k - half;
                    const int in = k + half + 1;
                    sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
                }
            }
        };
        for (int round = 0; round < 3; ++round) {
            pass(h, w, 1, w); // along each row
            pass(w, h, w, 1); // down each column
        }
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // Black has zero colour channels even when premultiplied, so scaling the alpha is
                // enough: a full 255 becomes 46.
                const int alpha = static_cast<int>(std::lround(a[static_cast<std::size_t>(y) * w + x] * 0.18));
                row[x] = qRgba(0, 0, 0, std::clamp(alpha, 0, 255));
            }
        }
        // Makes drawImage() treat the picture as its logical size; without it the shadow would
        // come out too large on a high-density screen.
        out.setDevicePixelRatio(ratio);
        return out;
    }

    std::function<qreal()> cornerRadius_;
    QImage picture_;
    QSizeF size_;
    qreal ratio_ = 0;
    qreal radius_ = -1;
};

// The separator: 1 point of #3F3E3A, 20 high, 4 points clear on each side.
class ToolbarSeparator : public QWidget {
public:
    explicit ToolbarSeparator(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("separator"));
        setFixedSize(9, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(4, 0, 1, 20), QColor(63, 62, 58));
    }
};

constexpr int kFullButton = 34;
// idealWidth() counts compact buttons at this smallest width, and the layout may widen them when
// there is room.
constexpr int kCompactMin = 34;
constexpr int kCompactMax = 44;
constexpr int kCompactHeight = 44;
// Must equal the fixed width set in ToolbarSeparator, or the computed width drifts from the real
// row.
constexpr int kSeparatorWidth = 9;

struct Layout {
    int buttons = 0;
    int separators = 0;
    bool done = false;
};

// What the bar holds for a configuration.
Layout countItems(const FormatToolbar::Config &c, bool withHintBox)
{
    // Follows rebuild() step by step: a button or separator added there must be counted here as
    // well. A full bar without recording, images or editing comes to 10 buttons and 3 separators.
    Layout l;
    l.buttons = 2; // undo, redo
    l.separators = 1;
    l.buttons += 2; // heading, bold
    if (!c.compact) {
        l.buttons += 1; // italic
        l.separators += 1;
    }
    l.buttons += 2; // task, bullet
    if (!c.compact) {
        l.buttons += 1; // code
        l.separators += 1;
        l.buttons += 1; // link
    }
    // A full bar counts the hint box whatever the caller asks for, since it never drops it.
    if (!c.compact || withHintBox)
        l.buttons += 1;
    // Recording and image share one separator, whether one or both are present.
    if (c.record || c.requestImage)
        l.separators += 1;
    if (c.record)
        l.buttons += 1;
    if (c.requestImage)
        l.buttons += 1;
    if (c.editing) {
        // A compact bar sets the done button apart with a stretch instead, which idealWidth()
        // accounts for.
        if (!c.compact)
            l.separators += 1;
        l.done = true;
    }
    return l;
}

} // namespace

FormatToolbar::FormatToolbar(Config config, QWidget *parent)
    : QWidget(parent)
    , config_(std::move(config))
    , layout_(new QHBoxLayout(this))
{
    // The compact bar may be narrower than all its buttons: it then drops
    // the hint box (minimumSizeHint), so the layout must not hold it wider.
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    setAttribute(Qt::WA_TranslucentBackground);
    setGraphicsEffect(new ToolbarShadowEffect([this] { return config_.compact ? 18.0 : 12.0; }, this));
    rebuild();
}

FormatToolbar::FormatToolbar(QWidget *parent)
    : FormatToolbar(Config {}, parent)
{
}

FormatToolbar::~FormatToolbar() = default;

void FormatToolbar::setConfig(Config config)
{
    // For the two optional callbacks it is enough to compare whether they are set, because that
    // alone decides if their buttons exist.
    const bool sameShape = config.compact == config_.compact && config.editing == config_.editing
        && static_cast<bool>(config.record) == static_cast<bool>(config_.record)
        && static_cast<bool>(config.requestImage) == static_cast<bool>(config_.requestImage);
    config_ = std::move(config);
    if (sameShape && undo_ && redo_) {
        undo_->setEnabled(config_.canUndo);
        redo_->setEnabled(config_.canRedo);
        return;
    }
    rebuild();
}

// Works from counts alone, so the row can be measured with and without the hint box before
// anything is shown or hidden. A full bar without extras needs 10 for padding, 340 for buttons, 27
// for separators and 24 for the 12 gaps, 401 in all.
int FormatToolbar::idealWidth(const Config &config, bool withHintBox)
{
    const Layout l = countItems(config, withHintBox);
    const int button = config.compact ? kCompactMin : kFullButton;
    const int done = config.compact ? kCompactHeight : kFullButton;
    const int spacing = config.compact ? 0 : 2;
    const int padding = config.compact ? 6 : 5;
    const int count = l.buttons + l.separators + (l.done ? 1 : 0) + (l.done && config.compact ? 1 : 0);
    return 2 * padding + l.buttons * button + l.separators * kSeparatorWidth + (l.done ? done : 0)
        + std::max(0, count - 1) * spacing;
}

// Makes a button sized for the current mode, hooks up its click and appends it to the row, so the
// order of calls in rebuild() is the order on the bar.
SymbolButton *FormatToolbar::iconButton(const QString &symbol, const QString &label, std::function<void()> action)
{
    SymbolButton::Look look;
    look.symbolSize = 15;
    look.colour = &Palette::onBar;
    if (config_.compact) {
        look.minWidth = kCompactMin;
        look.maxWidth = kCompactMax;
        look.height = kCompactHeight;
    } else {
        look.minWidth = look.maxWidth = look.height = kFullButton;
    }
    auto *button = new SymbolButton(symbol, label, look, this);
    if (config_.compact)
        button->setMaximumWidth(kCompactMax);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    layout_->addWidget(button);
    return button;
}

void FormatToolbar::addSeparator()
{
    auto *separator = new ToolbarSeparator(this);
    separators_.push_back(separator);
    layout_->addWidget(separator, 0, Qt::AlignVCenter);
}

void FormatToolbar::rebuild()
{
    // Taking an item out of the layout does not delete its widget, so both are deleted here, the
    // widget first because the item is what leads to it.
    while (QLayoutItem *item = layout_->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    // The shortcut is not part of the layout and needs its own delete. If it stayed, the next one
    // would make Escape ambiguous in the window and neither would activate normally.
    delete escape_;
    escape_ = nullptr;
    separators_.clear();
    space_ = nullptr;
    // Cleared so that fitHintBox() and showsHintBox() do not touch the deleted button before the
    // new one is made.
    hint_ = nullptr;

    const bool compact = config_.compact;
    layout_->setSpacing(compact ? 0 : 2);
    layout_->setContentsMargins(compact ? 6 : 5, compact ? 6 : 5, compact ? 6 : 5, compact ? 6 : 5);
    setSizePolicy(compact ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);

    const auto insert = [this](FormatSnippet snippet) {
        return [this, snippet] {
            if (config_.insert)
                config_.insert(snippet);
        };
    };
    undo_ = iconButton(QStringLiteral("arrow-back-up"), QStringLiteral("Geri al"), [this] {
        if (config_.canUndo && config_.undo)
            config_.undo();
    });
    redo_ = iconButton(QStringLiteral("arrow-forward-up"), QStringLiteral("Yinele"), [this] {
        if (config_.canRedo && config_.redo)
            config_.redo();
    });
    // Undo and redo stay on the bar when unavailable, dimmed to 0.35. On a compact bar they also
    // lose the width cap set by iconButton().
    for (SymbolButton *b : { undo_, redo_ }) {
        SymbolButton::Look look = b->look();
        look.disabledOpacity = 0.35;
        b->setLook(look);
        if (compact)
            b->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    undo_->setEnabled(config_.canUndo);
    redo_->setEnabled(config_.canRedo);
    addSeparator();
    iconButton(QStringLiteral("hash"), QStringLiteral("Başlık"), insert(FormatSnippet::heading));
    iconButton(QStringLiteral("bold"), QStringLiteral("Kalın"), insert(FormatSnippet::bold));
    if (!compact) {
        iconButton(QStringLiteral("italic"), QStringLiteral("İtalik"), insert(FormatSnippet::italic));
        addSeparator();
    }
    iconButton(QStringLiteral("list-check"), QStringLiteral("Yapılacaklar listesi"), insert(FormatSnippet::task));
    iconButton(QStringLiteral("list"), QStringLiteral("Madde listesi"), insert(FormatSnippet::bullet));
    if (!compact) {
        iconButton(QStringLiteral("code"), QStringLiteral("Kod"),
            insert(FormatSnippet::code));
        addSeparator();
        iconButton(QStringLiteral("link"), QStringLiteral("Bağlantı"), insert(FormatSnippet::link));
    }
    // Created in both modes; on a compact bar fitHintBox() decides afterwards whether it shows.
    hint_ = iconButton(QStringLiteral("bulb"), QStringLiteral("İpucu kutusu"), insert(FormatSnippet::quote));
    if (config_.record || config_.requestImage)
        addSeparator();
    if (config_.record)
        iconButton(QStringLiteral("microphone"), QStringLiteral("Ses kaydet"), [this] {
            if (config_.record)
                config_.record();
        });
    if (config_.requestImage)
        iconButton(QStringLiteral("photo"), QStringLiteral("Görsel ekle"), [this] {
            if (config_.requestImage)
                config_.requestImage(ImageSourceRequest::file);
        });
    if (config_.editing) {
        if (compact)
            layout_->addStretch(1);
        else
            addSeparator();
        const int side = compact ? kCompactHeight : kFullButton;
        SymbolButton::Look look;
        look.symbolSize = 16;
        look.colour = &Palette::onAccent;
        look.minWidth = look.maxWidth = look.height = side;
        look.shape = SymbolButton::Look::Shape::rounded;
        look.radius = compact ? 12 : 8;
        look.fill = &Palette::accent;
        auto *done = new SymbolButton(QStringLiteral("check"), QStringLiteral("Bitti"), look, this);
        done->setObjectName(QStringLiteral("done"));
        done->setToolTip(QString());
        connect(done, &QAbstractButton::clicked, this, [this] {
            if (config_.done)
                config_.done();
        });
        layout_->addWidget(done);
        // Exists just while editing, so this bar does not claim Escape at other times. The window
        // context lets it work while the focus is in the text and not in the bar.
        escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape_->setContext(Qt::WindowShortcut);
        connect(escape_, &QShortcut::activated, this, [this] {
            if (config_.editing && config_.done)
                config_.done();
        });
    }
    // Needs the finished row and the current width. The parent layout is then told that the size
    // hints may have changed.
    fitHintBox();
    updateGeometry();
    update();
}

bool FormatToolbar::showsHintBox() const
{
    // isHidden() reports the box's own state; isVisible() would also be false while the bar or its
    // window is not shown.
    return hint_ && !hint_->isHidden();
}

// Measures against the bar's current width, so it runs after a rebuild and on each resize. A
// compact bar without extras needs 12 + 7 × 34 + 9 = 259 with the box: at 258 the box is hidden
// and the rest needs 225.
void FormatToolbar::fitHintBox()
{
    if (!hint_)
        return;
    if (!config_.compact) {
        hint_->setVisible(true);
        return;
    }
    // The first candidate that fits: with the hint box, then without; the
    // last one when neither does.
    hint_->setVisible(idealWidth(config_, true) <= width());
}

void FormatToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool before = showsHintBox();
    fitHintBox();
    // Lays the row out again at once when the box came or went, so the other buttons take their
    // new places within this resize.
    if (before != showsHintBox())
        layout_->activate();
}

QSize FormatToolbar::sizeHint() const
{
    // The added 12 or 10 is the top and bottom margin set in rebuild(), which gives a height of 56
    // or 44.
    const int height = config_.compact ? kCompactHeight + 12 : kFullButton + 10;
    return { idealWidth(config_, true), height };
}

QSize FormatToolbar::minimumSizeHint() const
{
    const int height = config_.compact ? kCompactHeight + 12 : kFullButton + 10;
    // Leaving the hint box out lets a parent layout shrink a compact bar to the point where the
    // box is dropped.
    return { config_.compact ? idealWidth(config_, false) : idealWidth(config_, true), height };
}

// Reads the row back from the live layout in display order and skips hidden widgets, so the result
// reflects what fitHintBox() decided.
std::vector<FormatToolbar::Item> FormatToolbar::items() const
{
    std::vector<Item> out;
    for (int i = 0; i < layout_->count(); ++i) {
        QLayoutItem *item = layout_->itemAt(i);
        if (item->spacerItem()) {
            out.push_back({ Item::Kind::space, {}, {}, true, 1.0 });
            continue;
        }
        QWidget *w = item->widget();
        if (!w || w->isHidden())
            continue;
        // Separators and the done button are recognised by the object names given when they are
        // made, so a name must be changed in both places.
        if (w->objectName() == QLatin1StringView("separator")) {
            out.push_back({ Item::Kind::separator, {}, {}, true, 1.0 });
        } else if (auto *b = qobject_cast<SymbolButton *>(w)) {
            const Item::Kind kind = b->objectName() == QLatin1StringView("done") ? Item::Kind::done : Item::Kind::button;
            out.push_back({ kind, b->symbol(), b->accessibleName(), b->isEnabled(), b->currentOpacity() });
        }
    }
    return out;
}

void FormatToolbar::paintEvent(QPaintEvent *)
{
    const Palette &palette = windowPalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The same radii as those handed to the shadow effect in the constructor; if they differ, the
    // shadow no longer follows the bar's corners.
    const double radius = config_.compact ? 18 : 12;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(shape, palette.bar);
}

} // namespace pellum
