/*
 * Provides the shared frame of the settings sheets: title row, scrolling column, password fields,
 * callouts and keys. The constructor makes the column and the title row first, and subclasses then
 * append their widgets from top to bottom and name their confirming button. Colours that were
 * resolved when a widget was made are renewed in changeEvent(), while the background is looked up
 * at each paint.
 */
#include "settings/SettingsSheet.h"

#include "app/ui/Callout.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "backup/BackupSheetParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace pellum {

SettingsSheet::SettingsSheet(const QString &title, QSize size, QWidget *parent)
    : Sheet(parent, title)
{
    setSheetSize(size);
    // The column's parent widget is the content of the scroll area, and widgets meant for the
    // column are created with it as parent.
    column_ = scrollingColumn(QMargins(24, 24, 24, 24), 18);
    auto *content = column_->parentWidget();
    auto *header = new QWidget(content);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    title_ = new PaletteLabel(title, 22, QFont::DemiBold, &Palette::ink, header);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    row->addWidget(title_, 1, Qt::AlignVCenter);
    close_ = new StyledButton(QString(), ButtonStyle::icon(36, windowPalette(this).textSecondary), header);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setIcon(symbolIcon(QStringLiteral("x"), windowPalette(this).textSecondary));
    close_->setAccessibleName(QStringLiteral("Vazgeç"));
    close_->setToolTip(QStringLiteral("Vazgeç"));
    row->addWidget(close_, 0, Qt::AlignVCenter);
    // Added before a subclass gets its turn, so the title stays above all its fields.
    column_->addWidget(header);
    // The close button and Escape work while an operation runs: it goes on.
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    // Escape presses the close button; the first field takes the focus.
    // Return presses the confirming button, once the sheet names it.
    setKeys(nullptr, close_);
}

void SettingsSheet::setConfirmButton(QAbstractButton *button)
{
    // Sets both keys again, so the close button has to be passed along or Escape would lose it.
    setKeys(button, close_);
}

SettingsSheet::~SettingsSheet() = default;

QLineEdit *SettingsSheet::addSecureField(const QString &caption, const QString &placeholder)
{
    auto *edit = new QLineEdit();
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(caption);
    // Input beyond this length would be cut by the line edit.
    edit->setMaxLength(32767);
    // Tells input methods not to learn, predict or capitalise the text, since a password must
    // arrive exactly as typed.
    edit->setInputMethodHints(
        Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    column_->addWidget(new LabeledField(caption, edit, column_->parentWidget()));
    return edit;
}

Callout *SettingsSheet::addCallout(const QString &text, PaletteColour tint)
{
    // The tint is turned into a colour here, once. The callout is remembered below so that
    // changeEvent() can give it a new appearance.
    auto *callout = new Callout(
        QStringLiteral("alert-triangle"), text, windowPalette(this).*tint, column_->parentWidget());
    callout->setAppearance(markdownAppearance(appearanceOf(this)));
    callouts_.emplace_back(callout);
    column_->addWidget(callout);
    return callout;
}

void SettingsSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), windowPalette(this).surface);
}

void SettingsSheet::changeEvent(QEvent *event)
{
    // Palette events can arrive while the base class is still being built, when close_ is null.
    if (event->type() == QEvent::PaletteChange && close_) {
        const Palette &palette = windowPalette(this);
        close_->setButtonStyle(ButtonStyle::icon(36, palette.textSecondary));
        close_->setIcon(symbolIcon(QStringLiteral("x"), palette.textSecondary));
        for (const QPointer<Callout> &callout : callouts_) {
            // The list holds QPointers, so a callout deleted in the meantime is skipped.
            if (callout)
                callout->setAppearance(markdownAppearance(appearanceOf(this)));
        }
    }
    Sheet::changeEvent(event);
}

void clearSecret(QLineEdit *field)
{
    // On a filled field this emits textChanged, which runs the sheet's render(). clear() alone is
    // an undoable edit; setText() resets the undo history.
    field->clear();
    // No undo step may bring the text back.
    field->setText(QString());
    field->setModified(false);
}

} // namespace pellum
