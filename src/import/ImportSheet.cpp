/*
 * Keeps a lasting heading and one replaceable block in a column. A derived sheet's rebuild calls
 * replaceBlock, fills the layout it gets with the add methods, and ends with showBlock. The order
 * matters because the add methods give their widgets to the current block as parent. The status,
 * progress and cancel pointers refer into that block, so they are renewed with it.
 */
#include "import/ImportSheet.h"

#include "app/ui/AppStyle.h"
#include "app/ui/ButtonStyle.h"
#include "app/ui/Callout.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "import/ImportSheetParts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pellum {

ImportSheet::ImportSheet(const QString &title, int width, int height, QWidget *parent)
    : Sheet(parent, title)
{
    setSheetSize(QSize(width, height));

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
    heading_ = plainTextLabel(title, 20, QFont::DemiBold, windowPalette(this).ink, this);
    heading_->setObjectName(QStringLiteral("sheetTitle"));
    column_->addWidget(heading_);
    // The screen up decides both keys; a focused button answers Space only.
    SheetKeys *keys = setKeys(nullptr, nullptr);
    keys->setPresses(SheetKeys::Presses::givenOnly);
    keys->followDefaultButton([this] { return defaultButton(); });
    keys->setCancelAction([this] {
        if (dismissible())
            dismiss();
    });
}

ImportSheet::~ImportSheet() = default;

QString ImportSheet::statusText() const
{
    return status_ ? status_->text() : QString();
}

QStringList ImportSheet::noticeTexts() const
{
    QStringList out;
    if (!block_)
        return out;
    // The search goes through all levels, so a notice inside a nested widget of the block is found
    // as well.
    for (const Callout *callout : block_->findChildren<Callout *>())
        out.append(callout->text().text);
    return out;
}

bool ImportSheet::blockIsCurrent() const
{
    return block_ && builtAppearance_ == int(appearanceOf(this));
}

QVBoxLayout *ImportSheet::replaceBlock()
{
    // The old block leaves the layout at once but is deleted only from the event loop, so a
    // rebuild set off by one of its own buttons does not destroy that button during its signal.
    if (block_) {
        column_->removeWidget(block_);
        block_->hide();
        block_->deleteLater();
    }
    block_ = new QWidget(this);
    // A screen need not have all three; without this reset the accessors would still give widgets
    // of the block on its way out.
    status_ = nullptr;
    progress_ = nullptr;
    cancel_ = nullptr;
    builtAppearance_ = int(appearanceOf(this));
    // The heading outlives the blocks, so it alone needs its colour renewed here; the other
    // widgets take theirs when they are built.
    setTextColour(heading_, windowPalette(this).ink);
    auto *layout = new QVBoxLayout(block_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return layout;
}

void ImportSheet::showBlock(QAbstractButton *first)
{
    column_->addWidget(block_, 1);
    // A child made after its parent was shown stays hidden until shown itself, and the focus below
    // is meant for a visible button.
    block_->show();
    if (first)
        first->setFocus();
    else if (cancel_)
        cancel_->setFocus();
    update();
}

void ImportSheet::addProgress(
    QVBoxLayout *layout, int done, int total, const QString &status, const QString &statusName)
{
    progress_ = importProgressBar(done, total, block_);
    layout->addWidget(progress_);
    addStatus(layout, status, statusName);
    layout->addStretch(1);
}

QLabel *ImportSheet::addStatus(QVBoxLayout *layout, const QString &status, const QString &name)
{
    status_ = plainTextLabel(status, 14, QFont::Normal, windowPalette(this).textSecondary, block_);
    status_->setObjectName(name);
    layout->addWidget(status_);
    return status_;
}

void ImportSheet::showProgress(int done, int total, const QString &status)
{
    // Needs a block built with addProgress, as neither pointer is checked. blockIsCurrent answers
    // for the appearance only, not for which screen is up.
    setImportProgress(progress_, done, total);
    status_->setText(status);
}

void ImportSheet::addWarning(QLayout *layout, const QString &text, const QColor &tint)
{
    layout->addWidget(importNotice(QStringLiteral("alert-triangle"), text, tint, block_));
}

QAbstractButton *ImportSheet::addButton(const QString &text, bool primary, const QString &name, QLayout *layout)
{
    auto *button = new StyledButton(text, primary ? ButtonStyle::primary(44) : ButtonStyle::secondary(44), block_);
    button->setObjectName(name);
    layout->addWidget(button);
    return button;
}

QAbstractButton *ImportSheet::addCancel(const QString &text, const QString &name, QLayout *layout)
{
    cancel_ = addButton(text, false, name, layout);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    return cancel_;
}

void ImportSheet::closeEvent(QCloseEvent *event)
{
    if (!closable()) {
        event->ignore();
        return;
    }
    event->accept();
    dismiss();
}

void ImportSheet::changeEvent(QEvent *event)
{
    Sheet::changeEvent(event);
    // A palette change that leaves the appearance as it was keeps the block. Before the first
    // block there is nothing to rebuild.
    if (event->type() == QEvent::PaletteChange && block_ && int(appearanceOf(this)) != builtAppearance_)
        rebuild();
}

void ImportSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowPalette(this).surface);
}

} // namespace pellum
