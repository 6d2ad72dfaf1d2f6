#pragma once

// The title field of the note editor: a borderless line edit whose Undo and
// Redo go to the note's history (the field's own undo is never used, it
// refuses the shortcuts so the menu gets them, and its context menu leaves
// them out).

#include <QLineEdit>

#include <functional>

namespace pellum {

class NoteTitleField : public QLineEdit {
    Q_OBJECT
public:
    explicit NoteTitleField(QWidget *parent = nullptr);

    // Run for Ctrl+Z and Ctrl+Shift+Z when no menu command took them.
    std::function<void()> onUndo;
    std::function<void()> onRedo;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace pellum
