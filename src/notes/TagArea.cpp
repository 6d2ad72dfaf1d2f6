/*
 * Shows an editor's tags as a row of chips followed by either a text field or the button that
 * opens it. Control runs in a circle: a click or typed text calls the editor controller, the
 * controller's signals run a rebuild, and the rebuild compares the widgets it has with the state
 * the controller now reports. Widgets that still fit are kept, new ones are made, and the rest are
 * hidden and deleted later. The order inside a rebuild matters: the members are brought up to date
 * first, then the layout, then the focus, then the leaving widgets and last the tab order.
 */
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

#include <algorithm>
#include <utility>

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
    // The width is 8 of padding, a 12 slot for the plus, a gap of 4, the text and 8 more. The
    // paint code starts the text at 8 + 12 + 4 = 24, so the two must change together.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return { 8 + 12 + 4 + fm.horizontalAdvance(text()) + 8, fm.height() + 6 };
    }

protected:
    // Return and Enter open the field too, as Space does.
    void keyPressEvent(QKeyEvent *event) override
    {
        // Enter on the keypad carries the keypad modifier, which is masked out here. With Shift,
        // Ctrl or another modifier the key goes to the base class instead.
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
        // The half-pixel inset puts the one-wide line on pixel centres and keeps it inside the
        // widget, where it would otherwise be cut or blurred.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        paintSymbol(painter, QStringLiteral("plus"), QRectF(8, (height() - 11) / 2.0, 11, 11), p.textTertiary);
        painter.setPen(p.textTertiary);
        painter.drawText(QRectF(8 + 12 + 4, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

} // namespace

// Whether a chip has a cross is settled here for its whole life, so the tag area makes a new chip
// when that must change. The first-tag colours can change later through setFirst.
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
        button->setIconSize(QSize(9, 9));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        button->setAccessibleName(tag + QStringLiteral(" etiketini kaldır"));
        connect(button, &QToolButton::clicked, this, &TagChip::removeClicked);
        remove_ = button;
        restyle();
    }
}

void TagChip::setFirst(bool first)
{
    if (first == first_)
        return;
    first_ = first;
    update();
}

// The remembered colour starts out invalid, so the first call sets the icon; later calls draw it
// again only when the appearance gave another colour.
void TagChip::restyle()
{
    const QColor colour = windowPalette(this).textSecondary;
    if (!remove_ || colour == crossColour_)
        return;
    crossColour_ = colour;
    remove_->setIcon(symbolIcon(QStringLiteral("x"), colour));
}

// A text 40 wide gives 8 + 40 + 8 = 56, and 56 + 4 + 12 = 72 with a cross.
QSize TagChip::sizeHint() const
{
    const QFontMetrics fm(font());
    int w = 8 + fm.horizontalAdvance(shownText()) + 8;
    if (remove_)
        w += 4 + 12;
    return { w, fm.height() + 6 };
}

// Also puts the cross in its place, since that depends on the measured text. For a text 40 wide it
// stands at x = 52 and ends at 64, which leaves the 8 of padding that sizeHint counted.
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
    // Text typed by the user has already reached the editor and comes back equal, so it is not set
    // again: setText would move the caret to the end. Setting it does not emit textEdited, so the
    // two cannot chase each other.
    connect(&editor_, &NoteEditorController::newTagChanged, this, [this] {
        if (field_ && field_->text() != editor_.newTag())
            field_->setText(editor_.newTag());
    });
    rebuild();
}

int TagArea::heightForWidth(int width) const
{
    return flow_->heightForWidth(width);
}

void TagArea::rebuild()
{
    const bool trashed = editor_.isTrashed();
    const bool removable = editor_.editing() && !trashed;
    const QStringList &tags = editor_.tags();

    // One chip per tag: the one already standing for it when its cross is
    // still as wanted.
    QList<TagChip *> spare = chips_;
    QList<TagChip *> chips;
    chips.reserve(tags.size());
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const QString &tag = tags.at(i);
        // A chip that is reused leaves the spare list, so a tag that occurs twice gets two chips.
        // Whatever is still in the list after the loop is on its way out.
        const auto same = std::find_if(spare.begin(), spare.end(),
            [&](const TagChip *chip) { return chip->tag() == tag && chip->removable() == removable; });
        TagChip *chip = nullptr;
        if (same != spare.end()) {
            chip = *same;
            spare.erase(same);
            chip->setFirst(i == 0);
            chip->restyle();
        } else {
            chip = new TagChip(tag, i == 0, removable, this);
            // The tag is captured by value, because the reference points into the editor's list,
            // which the removal changes.
            connect(chip, &TagChip::removeClicked, this, [this, tag] { editor_.removeTag(tag); });
        }
        chips.append(chip);
    }
    chips_ = chips;
    QList<QWidget *> leaving(spare.begin(), spare.end());

    // The field while a tag is typed, else the button that opens it.
    const bool wantsField = !trashed && editor_.addingTag();
    // For a trashed note both wishes are false, so a field or button that is still there leaves.
    const bool wantsButton = !trashed && !editor_.addingTag();
    const bool fieldIsNew = wantsField && !field_;
    if (fieldIsNew)
        field_ = makeField();
    else if (!wantsField && field_)
        leaving.append(std::exchange(field_, nullptr));
    if (field_) {
        const QString style = fieldStyle();
        // Setting a style sheet makes Qt polish the widget again, so an unchanged one is left
        // alone.
        if (field_->styleSheet() != style)
            field_->setStyleSheet(style);
    }
    if (wantsButton && !add_)
        add_ = makeAddButton();
    else if (!wantsButton && add_)
        leaving.append(std::exchange(add_, nullptr));

    QList<QWidget *> order(chips_.begin(), chips_.end());
    if (field_)
        order.append(field_);
    if (add_)
        order.append(add_);
    arrange(order);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    for (QWidget *w : order)
        w->show();

    // A widget that goes never takes the focus with it (hidden, it would
    // pass it on along the tab order, into the body): the field or the
    // button takes it first, else nothing does.
    QWidget *focus = QApplication::focusWidget();
    // The ancestor test is needed because the focus can sit on a chip's cross while the chip is
    // the widget that leaves.
    const bool focusLeaves = focus && std::any_of(leaving.begin(), leaving.end(), [focus](const QWidget *w) {
        return w == focus || w->isAncestorOf(focus);
    });
    // Null for a trashed note, which has neither; the focus is then cleared.
    QWidget *heir = field_ ? static_cast<QWidget *>(field_) : add_;
    if (focusLeaves && heir)
        heir->setFocus(Qt::OtherFocusReason);
    else if (focusLeaves)
        focus->clearFocus();
    else if (fieldIsNew && editor_.focus() == NoteEditorController::Field::tag)
        field_->setFocus(Qt::OtherFocusReason);
    // Deletion waits for the event loop, since this can run inside the click handler of the very
    // chip or button that is leaving.
    for (QWidget *w : leaving) {
        w->hide();
        w->deleteLater();
    }

    // New widgets join the end of the window's tab order: put them after
    // the anchor, before the body.
    if (QWidget *previous = anchor_.data()) {
        // Builds a chain from the anchor, for example title, first cross, second cross, field.
        // Chips without a cross have nothing to focus and are skipped, so the chain runs past
        // them.
        for (QWidget *w : order) {
            QWidget *next = w;
            if (auto *chip = qobject_cast<TagChip *>(w))
                next = chip->remove_;
            if (!next)
                continue;
            QWidget::setTabOrder(previous, next);
            previous = next;
        }
    }
    updateGeometry();
}

// The fixed width is room for 110 of text plus the two side margins of 8. The text is set from the
// editor before the signals are connected, so a field made in the middle of typing starts with
// what the editor holds.
QLineEdit *TagArea::makeField()
{
    auto *field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("tagField"));
    field->setPlaceholderText(QStringLiteral("etiket"));
    field->setFrame(false);
    field->setFont(themeFont(kTagFont, QFont::Normal));
    field->setFixedWidth(110 + 16);
    field->setTextMargins(8, 3, 8, 3);
    KeyboardFocus::setFieldBox(field, 6);
    field->setText(editor_.newTag());
    connect(field, &QLineEdit::textEdited, this, [this](const QString &t) { editor_.setNewTag(t); });
    connect(field, &QLineEdit::returnPressed, this, [this] { editor_.commitTag(); });
    return field;
}

QWidget *TagArea::makeAddButton()
{
    auto *add = new AddTagButton(this);
    add->setObjectName(QStringLiteral("addTagButton"));
    connect(add, &QAbstractButton::clicked, this, [this] { editor_.startAddingTag(); });
    return add;
}

// The colours are written with their alpha part, so a translucent chip colour stays translucent.
// The result differs between appearances, which is why a rebuild compares it with the sheet in
// use.
QString TagArea::fieldStyle() const
{
    const Palette &p = windowPalette(this);
    return QStringLiteral("QLineEdit { background: %1; border-radius: 6px; color: %2; }")
        .arg(p.chip.name(QColor::HexArgb), p.ink.name(QColor::HexArgb));
}

// The counts are compared first, so the loop never reads past the end of the given order. A row
// that already matches is left untouched, which spares a new layout on rebuilds that change no
// widget.
void TagArea::arrange(const QList<QWidget *> &order)
{
    bool inOrder = flow_->count() == order.size();
    for (int i = 0; inOrder && i < flow_->count(); ++i)
        inOrder = flow_->itemAt(i)->widget() == order.at(i);
    if (inOrder)
        return;
    // Taking an item out of the layout leaves its widget alone.
    while (QLayoutItem *item = flow_->takeAt(0))
        delete item;
    for (QWidget *w : order)
        flow_->addWidget(w);
}

} // namespace pellum
