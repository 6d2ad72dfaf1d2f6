/*
 * Builds the labels, sections and rows of the settings window. Colours are passed as roles,
 * pointers to members of Palette, and not as fixed colours; SymbolLabel resolves its role at each
 * redraw and so can follow a palette change. SettingsSection and SettingsRow take widgets that
 * were made without a parent and adopt them, so callers can create a control first and place it
 * later.
 */
#include "settings/SettingsLook.h"

#include "app/ui/FormSection.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pellum {

// ---- Labels -----------------------------------------------------------------

SymbolLabel::SymbolLabel(const QString &symbol, int size, PaletteColour role, QWidget *parent)
    : QLabel(parent)
    , symbol_(symbol)
    , size_(size)
    , role_(role)
{
    setFixedSize(size, size);
    redraw();
}

void SymbolLabel::setSymbol(const QString &symbol, PaletteColour role)
{
    // Callers may set the same symbol again on each refresh; the pixmap is then left as it is.
    if (symbol == symbol_ && role == role_)
        return;
    symbol_ = symbol;
    role_ = role;
    redraw();
}

void SymbolLabel::changeEvent(QEvent *event)
{
    // A label made without a parent is drawn before it belongs to its window. Redrawing on
    // ParentChange picks up the palette found from the new place.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        redraw();
    QLabel::changeEvent(event);
}

void SymbolLabel::redraw()
{
    // role_ selects a field of the current palette: &Palette::danger reads its danger colour. The
    // size is logical, and the device pixel ratio is passed along for the pixmap.
    setPixmap(symbolPixmap(symbol_, size_, windowPalette(this).*role_, devicePixelRatioF()));
}

SymbolTextLabel::SymbolTextLabel(const QString &symbol, const QString &text, PaletteColour role, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    symbol_ = new SymbolLabel(symbol, 16, role, this);
    text_ = new PaletteLabel(text, 13, QFont::Normal, role, this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // The pair keeps to its size hint, so set() has to call adjustSize() after a text change.
    // Users that need wrapping text replace this policy.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolTextLabel::set(const QString &symbol, const QString &text, PaletteColour role)
{
    symbol_->setSymbol(symbol, role);
    text_->setText(text);
    text_->setColour(role);
    adjustSize();
}

QString SymbolTextLabel::text() const
{
    return text_->text();
}

// ---- Sections and rows -----------------------------------------------------

SettingsSection::SettingsSection(const QString &header, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // With an empty header no label is made, and header() returns null.
    if (!header.isEmpty()) {
        header_ = new PaletteLabel(header, kSectionHeaderSize, QFont::DemiBold, &Palette::textSecondary, this);
        header_->setObjectName(QStringLiteral("sectionHeader"));
        styleSectionHeader(header_);
        column->addWidget(header_);
    }
    auto *card = new SectionCard(this);
    card_ = card;
    rows_ = card->rows();
    column->addWidget(card_);
    // The footer always exists but starts hidden, so setFooter() can fill it later without
    // changing the layout.
    footer_ = footnote(QString(), &Palette::textTertiary, this);
    footer_->setObjectName(QStringLiteral("sectionFooter"));
    footer_->setContentsMargins(kSectionHeaderInset, 0, kSectionHeaderInset, 0);
    footer_->hide();
    column->addWidget(footer_);
}

void SettingsSection::addRow(QWidget *row)
{
    // Gives a parentless row its owner; the card deletes it with the section.
    row->setParent(card_);
    rows_->addWidget(row);
}

void SettingsSection::setFooter(const QString &text)
{
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

SettingsRow::SettingsRow(const QString &label, QWidget *value, QWidget *parent)
    : QWidget(parent)
    , value_(value)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    label_ = new PaletteLabel(label, 13, QFont::Normal, &Palette::ink, this);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    // The row takes over the value widget, which must not be null.
    value_->setParent(this);
    row->addWidget(value_, 0, Qt::AlignVCenter | Qt::AlignRight);
    setMinimumHeight(28);
}

SettingsRow *SettingsRow::text(const QString &label, const QString &value, QWidget *parent)
{
    auto *valueLabel = new PaletteLabel(value, 13, QFont::Normal, &Palette::textSecondary);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return new SettingsRow(label, valueLabel, parent);
}

// Null when the value is another control, such as a combo box, so callers use it on rows made by
// text().
PaletteLabel *SettingsRow::valueLabel() const
{
    return qobject_cast<PaletteLabel *>(value_);
}

PaletteLabel *footnote(const QString &text, PaletteColour role, QWidget *parent)
{
    auto *label = new PaletteLabel(text, kFootnoteSize, QFont::Normal, role, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace pellum
