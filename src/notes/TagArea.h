#pragma once

// The tags under the note's title: one chip per tag ("#" and the tag; the
// first in the accent colours), with a cross that removes it while editing,
// then the "Etiket" button that opens a small field for a new tag (Return or
// leaving the field adds it). For a trashed note there is neither field nor
// button and the chips have no cross. Brought up to the editor's state in
// place: a chip whose tag still stands stays, and the field stays while the
// tag is typed, with its text and caret, whatever save lands meanwhile.

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace pellum {

class FlowLayout;
class NoteEditorController;

class TagChip : public QWidget {
    Q_OBJECT
public:
    TagChip(const QString &tag, bool first, bool removable, QWidget *parent = nullptr);
    const QString &tag() const { return tag_; }
    bool removable() const { return remove_ != nullptr; }
    void setFirst(bool first);
    // The cross takes the colours of the window's appearance.
    void restyle();
    QSize sizeHint() const override;

Q_SIGNALS:
    void removeClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct NotesTestAccess;
    friend class TagArea;

    QString shownText() const { return QStringLiteral("#") + tag_; }

    QString tag_;
    bool first_;
    QToolButton *remove_ = nullptr;
    QColor crossColour_;
};

class TagArea : public QWidget {
    Q_OBJECT
public:
    explicit TagArea(NoteEditorController &editor, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    // Adds and removes what the editor's state asks for and restyles what
    // stays; a widget that goes hands the focus it holds to the field or
    // the button first.
    void rebuild();
    // The control that Tab leaves for the tags (the title field): the chips'
    // crosses and the field or the button follow it in the tab order.
    void setTabAnchor(QWidget *before) { anchor_ = before; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    friend struct NotesTestAccess;

    QList<TagChip *> chips() const { return chips_; }
    QLineEdit *makeField();
    QWidget *makeAddButton();
    QString fieldStyle() const;
    // Lays the row out in this order when it is not already so.
    void arrange(const QList<QWidget *> &order);

    NoteEditorController &editor_;
    FlowLayout *flow_;
    QList<TagChip *> chips_;
    QLineEdit *field_ = nullptr;
    QWidget *add_ = nullptr;
    QPointer<QWidget> anchor_;
};

} // namespace pellum
