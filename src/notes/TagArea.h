#pragma once

// The tags under the note's title: one chip per tag ("#" and the tag; the
// first in the accent colours), with a cross that removes it while editing,
// then the "Etiket" button that opens a small field for a new tag (Return or
// leaving the field adds it). For a trashed note there is neither field nor
// button and the chips have no cross. Rebuilt from the editor's state.

#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace pellum {

class FlowLayout;
class NoteEditorController;

class TagChip : public QWidget {
    Q_OBJECT
public:
    TagChip(const QString &tag, bool first, bool removable, QWidget *parent = nullptr);
    const QString &tag() const { return tag_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void removeClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct TestAccess;
    friend class TagArea;

    QString shownText() const { return QStringLiteral("#") + tag_; }

    QString tag_;
    bool first_;
    QWidget *remove_ = nullptr;
};

class TagArea : public QWidget {
    Q_OBJECT
public:
    explicit TagArea(NoteEditorController &editor, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    void rebuild();
    // The control that Tab leaves for the tags (the title field): the chips'
    // crosses and the field or the button follow it in the tab order.
    void setTabAnchor(QWidget *before) { anchor_ = before; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    friend struct TestAccess;

    QList<TagChip *> chips() const;

    NoteEditorController &editor_;
    FlowLayout *flow_;
    QLineEdit *field_ = nullptr;
    QWidget *add_ = nullptr;
    QPointer<QWidget> anchor_;
};

} // namespace pellum
