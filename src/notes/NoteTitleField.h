#pragma once

// The title field of the note editor: a borderless plain-text field that
// wraps a long title and grows downward to show all of it (it is always as
// tall as its text, never scrolled or squeezed). The title's own string
// stays the truth, as in the body editor it builds on. Return does not break
// the line: it reports `returnPressed`, and pasted line breaks become
// spaces, and a paste that would make the title longer than its maximum
// length is cut to fit, as in any line field. Undo and Redo go to the note's history (the field's own undo is
// never used, it refuses the shortcuts so the menu gets them, and its context
// menu leaves them out); Tab moves the focus on.

#include "notes/NoteBodyEdit.h"

namespace pellum {

class NoteTitleField : public NoteBodyEdit {
    Q_OBJECT
public:
    explicit NoteTitleField(QWidget *parent = nullptr);

    void setText(const QString &text) { setRawText(text); }
    // The longest title a paste or a drop makes, in UTF-16 units (none
    // unless set); a text set by setText is never cut.
    void setMaximumLength(qsizetype length) { maxLength_ = length; }

Q_SIGNALS:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct NotesTestAccess;

    QString text() const { return rawText(); }
    // The height that shows every line of the title at the current width.
    int contentHeight() const;

    void fitHeight();

    qsizetype maxLength_ = -1;
};

} // namespace pellum
