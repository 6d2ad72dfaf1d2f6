/*
 * Lays out and paints a notice box whose height follows from its width. Height queries and
 * painting both go through box(), which builds the text layout on demand and keeps just the last
 * one. setAppearance() drops that layout, so the next query or paint rebuilds it with the new
 * fonts and colours.
 */
#include "app/ui/Callout.h"

#include "app/ui/MarkdownPainting.h"

#include <QAccessible>
#include <QPainter>

namespace pellum {

using painting::CalloutMetrics;

Callout::Callout(const QString &icon, const InlineText &text, const QColor &tint, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_text(text)
    , m_tint(tint)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text.text);
}

Callout::Callout(const QString &icon, const QString &plainText, const QColor &tint, QWidget *parent)
    : Callout(icon, InlineText::plain(plainText), tint, parent)
{ }

Callout::~Callout() = default;

void Callout::setAppearance(const MarkdownAppearance &appearance)
{
    if (appearance == m_appearance)
        return;
    const bool fontsChanged = appearance.textFamily != m_appearance.textFamily;
    m_appearance = appearance;
    // The layout took its fonts and colours when it was built, so even a change of palette alone
    // must discard it.
    m_box.reset();
    m_boxWidth = -1;
    if (fontsChanged)
        updateGeometry();
    update();
}

const painting::TextBox &Callout::box(qreal width) const
{
    const qreal textWidth = CalloutMetrics::textWidth(width);
    // The key is the text width, not the widget's. A layout pass that asks about another width
    // replaces the single entry, and painting then builds it again for the real width.
    if (!m_box || m_boxWidth != textWidth) {
        painting::TextStyle style;
        style.font = m_appearance.font(CalloutMetrics::textSize);
        style.mono = m_appearance.monoFont(CalloutMetrics::textSize);
        style.color = m_appearance.palette.noticeText;
        style.link = m_appearance.palette.noticeText;
        style.lineSpacing = CalloutMetrics::lineSpacing;
        m_box = std::make_unique<painting::TextBox>(m_text, style, textWidth);
        m_boxWidth = textWidth;
    }
    return *m_box;
}

int Callout::heightForWidth(int width) const
{
    return qCeil(CalloutMetrics::height(box(width).height()));
}

QSize Callout::sizeHint() const
{
    // Gives the text a reasonable line length before the first layout: a 200 pixel wide box still
    // asks for 320, a 500 pixel one keeps 500.
    const int width = std::max(this->width(), 320);
    return { width, heightForWidth(width) };
}

QSize Callout::minimumSizeHint() const
{
    // Leaves 40 pixels for text beside the icon. The height stays 0 because heightForWidth()
    // supplies the real one.
    return { qCeil(2 * CalloutMetrics::paddingH + CalloutMetrics::iconSize + CalloutMetrics::gap + 40), 0 };
}

void Callout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void Callout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame(0, 0, width(), height());
    painting::paintCalloutFrame(
        painter, frame, m_icon, m_tint, m_appearance.palette.accentWash, m_appearance.palette.pageBackground,
        m_appearance.symbols);
    box(width()).draw(painter, CalloutMetrics::textOrigin());
}

} // namespace pellum
