/*
 * Holds one detail view at a time and swaps it when the choice changes. show() compares the new
 * choice with the last one, retires the old view, and takes the next from the factory or falls
 * back to a painted placeholder. The button for the hidden columns floats above that view outside
 * the layout; a click only emits a signal, and the receiver has to restore the columns. Colours
 * are applied while painting, when the appearance is known to have changed.
 */
#include "mainwindow/DetailColumn.h"

#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"

#include <QPainter>
#include <QVBoxLayout>

namespace pellum {

PlaceholderView::PlaceholderView(Placeholder placeholder, QWidget *parent)
    : QWidget(parent)
    , placeholder_(std::move(placeholder))
{
    // The texts are painted, not held in labels, so the accessible name and description are what a
    // screen reader can get from this widget.
    setAccessibleName(placeholder_.title);
    setAccessibleDescription(placeholder_.description);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PlaceholderView::paintEvent(QPaintEvent *)
{
    const Palette &pal = Palette::of(appearanceOf(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.surface);
    const QFont titleFont = themeFont(17, QFont::DemiBold);
    const QFont textFont = themeFont(13, QFont::Normal);
    const QFontMetricsF tm(titleFont), dm(textFont);
    const double symbol = 40;
    const double total = symbol + 12 + tm.height() + 6 + dm.height();
    // Centres the whole block. With text heights of 20 and 16 the total is 40 + 12 + 20 + 6 + 16 =
    // 94, so a widget 294 high starts the symbol at 100.
    double y = (height() - total) / 2;
    paintSymbol(p, placeholder_.symbol, QRectF(width() / 2.0 - symbol / 2, y, symbol, symbol), pal.textTertiary);
    y += symbol + 12;
    // Leaves 20 pixels on each side; the clamp keeps the width from going negative in a column
    // narrower than 40.
    const double w = std::max(0.0, width() - 40.0);
    p.setFont(titleFont);
    p.setPen(pal.ink);
    p.drawText(QRectF(20, y, w, tm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
        tm.elidedText(placeholder_.title, Qt::ElideRight, w));
    y += tm.height() + 6;
    p.setFont(textFont);
    p.setPen(pal.textSecondary);
    p.drawText(QRectF(20, y, w, dm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
        dm.elidedText(placeholder_.description, Qt::ElideRight, w));
}

DetailColumn::DetailColumn(ViewFactory factory, QWidget *parent)
    : QWidget(parent)
    , factory_(std::move(factory))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    showColumns_ = new StyledButton(QString(), ButtonStyle::icon(28, QColor()), this);
    showColumns_->setIconSize(QSize(16, 16));
    showColumns_->setFixedSize(28, 28);
    showColumns_->setToolTip(QStringLiteral("Kenar çubuğunu göster"));
    showColumns_->setAccessibleName(QStringLiteral("Kenar çubuğunu göster"));
    showColumns_->hide();
    connect(showColumns_, &QAbstractButton::clicked, this, &DetailColumn::showColumnsRequested);
}

void DetailColumn::show(const DetailChoice &choice)
{
    const bool same = hasChoice_ && choice.kind == choice_.kind
        && (choice.kind == DetailChoice::Kind::placeholder ? choice.placeholder == choice_.placeholder
                                                           : choice.id == choice_.id);
    hasChoice_ = true;
    choice_ = choice;
    // The guarded pointer is tested too: if the view was destroyed elsewhere, the same choice
    // builds it again.
    if (same && view_)
        return;
    if (view_) {
        // Later: the old view may be the sender of the change that led here.
        view_->hide();
        view_->setParent(nullptr);
        view_->deleteLater();
    }
    QWidget *next = nullptr;
    if (choice.kind != DetailChoice::Kind::placeholder && factory_)
        next = factory_(choice, this);
    // Reached for a placeholder choice, without a factory, or when the factory returns null; the
    // last two get an empty placeholder.
    if (!next)
        next = new PlaceholderView(
            choice.kind == DetailChoice::Kind::placeholder ? choice.placeholder : Placeholder {}, this);
    view_ = next;
    layout()->addWidget(next);
    next->show();
    // A new child is stacked above its older siblings and would cover the button.
    showColumns_->raise();
}

void DetailColumn::setAlone(bool alone)
{
    showColumns_->setVisible(alone);
    if (alone) {
        placeButton();
        showColumns_->raise();
    }
}

void DetailColumn::placeButton()
{
    showColumns_->move(12, 12);
}

void DetailColumn::resizeEvent(QResizeEvent *)
{
    placeButton();
}

void DetailColumn::paintEvent(QPaintEvent *)
{
    const Appearance appearance = appearanceOf(this);
    const Palette &pal = Palette::of(appearance);
    // Restyles only on a change of appearance; applied_ starts empty, so the first paint replaces
    // the invalid colour given in the constructor.
    if (applied_ != appearance) {
        applied_ = appearance;
        showColumns_->setButtonStyle(ButtonStyle::icon(28, pal.textSecondary));
        showColumns_->setIcon(symbolIcon(QStringLiteral("layout-sidebar"), pal.textSecondary));
    }
    QPainter p(this);
    p.fillRect(rect(), pal.surface);
}

} // namespace pellum
