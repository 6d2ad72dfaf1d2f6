/*
 * Builds the small widgets that the pages of a backup sheet are put together from: an icon row, a
 * page column, a title header, a password field and a progress view. The header recolours itself
 * when the palette changes, while the progress view waits for its owner to call recolour(). The
 * password field keeps its text in the line edit and passes Return and edits on as signals of its
 * own.
 */
#include "backup/BackupSheetParts.h"

#include "app/ui/PaletteLabel.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pellum {

namespace backupparts {

// The row becomes the parent of text and deletes it with itself. The object name and the property
// let a sheet find the symbol later and draw it again by its icon name.
QWidget *symbolRow(const QString &icon, QLabel *text, const QColor &colour, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *symbol = new QLabel(row);
    symbol->setObjectName(QStringLiteral("rowSymbol"));
    symbol->setProperty("symbol", icon);
    symbol->setPixmap(symbolPixmap(icon, 18, colour, row->devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignTop);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

QVBoxLayout *pageColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    return column;
}

} // namespace backupparts

using namespace backupparts;

BackupSheetHeader::BackupSheetHeader(const QString &icon, const QString &title, QWidget *parent)
    : QWidget(parent)
    , icon_(icon)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    symbol_ = new QLabel(this);
    title_ = plainTextLabel(title, 22, QFont::DemiBold, windowPalette(this).ink, this);
    title_->setWordWrap(false);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(title_, 1, Qt::AlignVCenter);
    recolour();
}

QString BackupSheetHeader::title() const
{
    return title_->text();
}

void BackupSheetHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

// A pixmap keeps the colour it was drawn in, so the icon is drawn anew from its stored name.
void BackupSheetHeader::recolour()
{
    const Palette &palette = windowPalette(this);
    symbol_->setPixmap(symbolPixmap(icon_, 24, palette.accent, devicePixelRatioF()));
    setTextColour(title_, palette.ink);
}

BackupSecureField::BackupSecureField(const QString &label, const QString &placeholder, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    edit_ = new QLineEdit();
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setPlaceholderText(placeholder);
    edit_->setAccessibleName(label);
    edit_->setMaxLength(32767);
    // Asks input methods not to store, predict or capitalise what is typed; the echo mode covers
    // just the drawing.
    edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase
        | Qt::ImhNoPredictiveText);
    auto *field = new LabeledField(label, edit_, this);
    layout->addWidget(field);
    connect(edit_, &QLineEdit::returnPressed, this, &BackupSecureField::submitted);
    connect(edit_, &QLineEdit::textChanged, this, &BackupSecureField::textChanged);
}

QString BackupSecureField::text() const
{
    return edit_->text();
}

// Emits textChanged if the field held text, so connected slots run inside this call.
void BackupSecureField::clear()
{
    edit_->clear();
}

void BackupSecureField::setDisabledField(bool disabled)
{
    edit_->setEnabled(!disabled);
}

BackupProgressView::BackupProgressView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    QPalette p = bar_->palette();
    p.setColor(QPalette::Highlight, windowPalette(this).accent);
    bar_->setPalette(p);
    stage_ = plainTextLabel(QString(), 14, QFont::Normal, windowPalette(this).textSecondary, this);
    layout->addWidget(bar_);
    layout->addWidget(stage_);
}

void BackupProgressView::setProgress(const BackupProgress &progress)
{
    if (progress.fraction) {
        bar_->setRange(0, 1000);
        // Clamps to 0..1 and rounds to thousandths: 0.25 gives 250.5, cut to 250, and -0.1 is
        // clamped and gives 0.
        bar_->setValue(static_cast<int>(std::clamp(*progress.fraction, 0.0, 1.0) * 1000.0 + 0.5));
    } else {
        bar_->setRange(0, 0); // indeterminate
    }
    stage_->setText(backupStageText(progress));
}

// Nothing in this class reacts to a palette change, so the owner has to call this after one.
void BackupProgressView::recolour()
{
    const Palette &palette = windowPalette(this);
    QPalette p = bar_->palette();
    p.setColor(QPalette::Highlight, palette.accent);
    bar_->setPalette(p);
    setTextColour(stage_, palette.textSecondary);
}

QString BackupProgressView::stageText() const
{
    return stage_->text();
}

} // namespace pellum
