#pragma once

// The plain-text editor of a note body. The note's own string stays the
// truth: the document inside the widget is only its picture. Qt's document
// keeps line breaks as block separators (so CR LF, a lone CR and U+2029 all
// look alike there) and its plain-text export rewrites no-break spaces and
// line separators; reading the body back from the widget would rewrite a
// whole CR LF note on the first keystroke. So every edit the user makes is
// read as a small change of the document and applied to the raw string, and
// every change from the model goes into the document as the smallest
// replacement, never as a full reset that would lose the caret and the
// scroll position.
//
// Undo and redo belong to the note's history, not to the widget: the widget's
// own undo is off, it refuses the Undo and Redo shortcuts (so the menu's
// commands get them) and leaves them out of its context menu.
//
// Qt's plain-text layout has no line height of its own, so the editor's
// document layout moves the lines of every block it lays out apart by the
// line spacing; a click in the room between two lines goes to the line below
// it, as if the line were that much taller.

#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <vector>

namespace pellum {

class NoteBodyEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit NoteBodyEdit(QWidget *parent = nullptr);

    const QString &rawText() const { return raw_; }
    // Brings the document to the text with the smallest replacement; the
    // caret stays where it was unless the replaced part held it.
    void setRawText(const QString &text);

    // Puts the caret at a UTF-16 offset of the raw text, limited to the text
    // and moved back to the start of a character (never between the two
    // halves of a surrogate pair or of a CR LF).
    void placeCaret(qsizetype offset);

    // Where a requested offset lands (the rule of placeCaret).
    static qsizetype snappedOffset(const QString &text, qsizetype offset);

    // Extra room between two lines of text, wrapped or not (none unless set).
    qreal lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(qreal spacing);

    // Run for Ctrl+Z and Ctrl+Shift+Z when no menu command took them.
    std::function<void()> onUndo;
    std::function<void()> onRedo;

Q_SIGNALS:
    // The user changed the text; the argument is the new raw text.
    void rawTextEdited(const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    friend struct NotesTestAccess;

    // The caret's offset in the raw text.
    qsizetype caretOffset() const;

    class SpacedLayout;

    void documentChanged(int position, int removed, int added);
    // Raw offset <-> document position; CR LF is one position there.
    qsizetype documentPosition(qsizetype rawOffset) const;
    qsizetype rawOffset(qsizetype documentPosition) const;
    // After raw_[from, from + removed) became `added` units: the pairs
    // around the change found again, the ones after it moved.
    void updatePairs(qsizetype from, qsizetype removed, qsizetype added);
    void rebuildDocument();
    static QString documentForm(QStringView raw);
    // A viewport point in the room above a line, moved onto that line.
    QPointF ontoLine(QPointF point) const;
    // Hands the event to `handler` with its point moved onto a line.
    void onLine(QMouseEvent *event, const std::function<void(QMouseEvent *)> &handler);

    QString raw_;
    // Raw offsets of the CR of every CR LF pair, ascending.
    std::vector<qsizetype> pairs_;
    bool applying_ = false;
    qreal lineSpacing_ = 0;
    SpacedLayout *layout_ = nullptr;
};

// Whether a key press is the Undo or the Redo shortcut.
bool isUndoKey(const QKeyEvent *event);
bool isRedoKey(const QKeyEvent *event);
// The note's fields leave Undo and Redo to the note's history: they refuse
// the shortcut override (so the menu's actions fire) and hand a key press of
// either to its handler. Both return true when the event was Undo or Redo.
bool refuseUndoRedoOverride(QEvent *event);
bool handleUndoRedoKey(QKeyEvent *event, const std::function<void()> &onUndo, const std::function<void()> &onRedo);
// Drops the Undo and Redo entries (and a separator left leading) from a
// standard context menu.
void removeUndoRedoActions(class QMenu *menu);

} // namespace pellum
