/*
 * Lays out a settings section's rows on a card painted in the current palette, and styles the
 * section headers.
 */
#include "app/ui/FormSection.h"

#include "app/ui/StyledButton.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pellum {

SectionCard::SectionCard(QWidget *parent)
    : QWidget(parent)
    , rows_(new QVBoxLayout(this))
{
    rows_->setContentsMargins(14, 10, 14, 10);
    rows_->setSpacing(10);
}

void SectionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = Palette::of(appearanceOf(this));
    // Half a pixel in, a 1-pixel line centred on the edge fills whole pixels: 200 wide runs 0.5 to
    // 199.5.
    paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.surface, 10, palette);
}

void styleSectionHeader(QLabel *header)
{
    header->setFont(themeFont(kSectionHeaderSize, QFont::DemiBold));
    header->setContentsMargins(kSectionHeaderInset, 0, 0, 0);
}

} // namespace pellum
