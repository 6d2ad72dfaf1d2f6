#include "notes/TagArea.h"

#include "app/ui/KeyboardFocus.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "notes/FlowLayout.h"
#include "notes/NoteCardParts.h"
#include "notes/NoteEditorController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace pellum {
namespace {

constexpr double kTagFont = 12.5;

// "+ Etiket" inside a dashed rounded outline.
class AddTagButton : public QAbstractButton {
public:
    explicit AddTagButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(QStringLiteral("Etiket"));
        setCursor(Qt::PointingHandCursor);
        setFont(themeFont(kTagFont, QFont::Normal));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return { 8 + 12 + 4 + fm.horizontalAdvance(text()) + 8, fm.height() + 6 };
    }

protected:
    // Return and Enter open the field too, as Space does.
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = windowPalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(p.border, 1);
        pen.setDashPattern({ 3, 2 });
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        paintSymbol(painter, QStringLiteral("plus"), QRectF(8, (height() - 11) / 2.0, 11, 11), p.textTertiary);
        painter.setPen(p.textTertiary);
        painter.drawText(QRectF(8 + 12 + 4, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

} // namespace

TagChip::TagChip(const QString &tag, bool first, bool removable, QWidget *parent)
    : QWidget(parent)
    , tag_(tag)
    , first_(first)
{
    setFont(themeFont(kTagFont, QFont::Normal));
    if (removable) {
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(symbolIcon(QStringLiteral("x"), windowPalette(this).textSecondary));
        button->setIconSize(QSize(9, 9));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        button->setAccessibleName(tag + QStringLiteral(" etiketini kaldır"));
        connect(button, &QToolButton::clicked, this, &TagChip::removeClicked);
        remove_ = button;
    }
}

QSize TagChip::sizeHint() const
{
    const QFontMetrics fm(font());
    int w = 8 + fm.horizontalAdvance(shownText()) + 8;
    if (remove_)
        w += 4 + 12;
    return { w, fm.height() + 6 };
}

void TagChip::paintEvent(QPaintEvent *)
{
    const Palette &p = windowPalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(first_ ? p.accentSoft : p.chip);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    painter.setPen(first_ ? p.accentText : p.textSecondary);
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(shownText());
    painter.drawText(QRect(8, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    if (remove_)
        remove_->setGeometry(8 + textWidth + 4, (height() - 12) / 2, 12, 12);
}

TagArea::TagArea(NoteEditorController &editor, QWidget *parent)
    : QWidget(parent)
    , editor_(editor)
    , flow_(new FlowLayout(6, this))
{
    flow_->setContentsMargins(0, 0, 0, 0);
    for (auto signal : { &NoteEditorController::tagsChanged, &NoteEditorController::addingTagChanged,
             &NoteEditorController::editingChanged, &NoteEditorController::storedChanged })
        connect(&editor_, signal, this, &TagArea::rebuild);
    connect(&editor_, &NoteEditorController::newTagChanged, this, [this] {
        if (field_ && field_->text() != editor_.newTag())
            field_->setText(editor_.newTag());
    });
    rebuild();
}

QList<TagChip *> TagArea::chips() const
{
    return findChildren<TagChip *>(QString(), Qt::FindDirectChildrenOnly);
}

int TagArea::heightForWidth(int width) const
{
    return flow_->heightForWidth(width);
}

void TagArea::rebuild()
{
    const bool fieldHadFocus = field_ && field_->hasFocus();
    // The field closing with the focus in it hands the focus to the button
    // that opens it again, not to nowhere.
    const bool areaHadFocus = fieldHadFocus || (add_ && add_->hasFocus());
    // Let go of it first: a hidden focus widget would pass it on along the
    // tab order.
    if (areaHadFocus)
        QApplication::focusWidget()->clearFocus();
    while (QLayoutItem *item = flow_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    field_ = nullptr;
    add_ = nullptr;
    const bool trashed = editor_.isTrashed();
    const QStringList &tags = editor_.tags();
    QList<QWidget *> tabOrder;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        auto *chip = new TagChip(tags.at(i), i == 0, editor_.editing() && !trashed, this);
        const QString tag = tags.at(i);
        connect(chip, &TagChip::removeClicked, this, [this, tag] { editor_.removeTag(tag); });
        flow_->addWidget(chip);
        if (chip->remove_)
            tabOrder.append(chip->remove_);
    }
    if (!trashed) {
        if (editor_.addingTag()) {
            auto *field = new QLineEdit(this);
            field->setObjectName(QStringLiteral("tagField"));
            field->setPlaceholderText(QStringLiteral("etiket"));
            field->setFrame(false);
            field->setFont(themeFont(kTagFont, QFont::Normal));
            field->setFixedWidth(110 + 16);
            field->setTextMargins(8, 3, 8, 3);
            KeyboardFocus::setFieldBox(field, 6);
            const Palette &p = windowPalette(this);
            field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 6px; color: %2; }")
                                     .arg(p.chip.name(QColor::HexArgb), p.ink.name(QColor::HexArgb)));
            field->setText(editor_.newTag());
            connect(field, &QLineEdit::textEdited, this, [this](const QString &t) { editor_.setNewTag(t); });
            connect(field, &QLineEdit::returnPressed, this, [this] { editor_.commitTag(); });
            flow_->addWidget(field);
            field_ = field;
            tabOrder.append(field);
            if (fieldHadFocus || editor_.focus() == NoteEditorController::Field::tag) {
                // Shown now, so it takes the focus at once.
                field->show();
                field->setFocus(Qt::OtherFocusReason);
            }
        } else {
            auto *add = new AddTagButton(this);
            add->setObjectName(QStringLiteral("addTagButton"));
            connect(add, &QAbstractButton::clicked, this, [this] { editor_.startAddingTag(); });
            flow_->addWidget(add);
            add_ = add;
            tabOrder.append(add);
            if (areaHadFocus) {
                add->show();
                add->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    // New widgets join the end of the window's tab order: put them after
    // the anchor, before the body.
    if (QWidget *previous = anchor_.data()) {
        for (QWidget *w : tabOrder) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    updateGeometry();
}

} // namespace pellum
