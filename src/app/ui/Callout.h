/*
 * Declares a notice widget whose icon, text and tint are set at construction, while its appearance
 * can be replaced later. The const size queries and the paint path share one cached text layout,
 * which is why the cache fields are mutable.
 */
#pragma once

// The small tinted notice box: a symbol in the tint colour and a text, on the
// palette's accent wash whatever the tint.

#include "app/ui/MarkdownAppearance.h"
#include "markdown/InlineText.h"

#include <QColor>
#include <QWidget>

#include <memory>

namespace pellum {

namespace painting {
class TextBox;
}

class Callout : public QWidget {
    Q_OBJECT
public:
    Callout(const QString &icon, const InlineText &text, const QColor &tint, QWidget *parent = nullptr);
    Callout(const QString &icon, const QString &plainText, const QColor &tint, QWidget *parent = nullptr);
    // Defined in the .cpp, where TextBox is a complete type; the unique_ptr could not delete the
    // forward-declared one from here.
    ~Callout() override;

    void setAppearance(const MarkdownAppearance &appearance);
    const MarkdownAppearance &appearance() const { return m_appearance; }

    QString icon() const { return m_icon; }
    const InlineText &text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct AppUITestAccess;

    const painting::TextBox &box(qreal width) const;

    QString m_icon;
    InlineText m_text;
    QColor m_tint;
    MarkdownAppearance m_appearance;
    mutable std::unique_ptr<painting::TextBox> m_box;
    // Text width that m_box was laid out for, or -1 while there is no layout.
    mutable qreal m_boxWidth = -1;
};

} // namespace pellum
