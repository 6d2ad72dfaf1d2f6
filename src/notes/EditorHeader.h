#pragma once

// The row above the note's title: where the note lives (notebook dot, name,
// "/" and title), whether it is saved, and the note's commands (AI polish,
// focus-mode badge, sharing, sticky note, pin, and the menu with notebook,
// pin, focus mode, export and trash). Under the text, the counts line. Both
// are redrawn from the editor's state.

#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QToolButton;

namespace pellum {

class NoteEditorController;
class PaletteLabel;

class EditorHeader : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Sharing with a person is available (an account vault).
        std::function<bool()> canShare;
    };

    EditorHeader(NoteEditorController &editor, Hooks hooks, QWidget *parent = nullptr);

    void refresh();

    // The parts, for tests and shots.
    QString breadcrumbTitle() const;
    QToolButton *stickerButton() const { return sticker_; }
    QToolButton *moreButton() const { return more_; }
    QWidget *focusBadge() const { return focusBadge_; }

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct NotesTestAccess;

    QString breadcrumbNotebook() const;
    QString saveStateText() const;
    // Whether the save state's text is shown (it gives way in a short row).
    bool showsSaveStateText() const;

    void rebuildMenu();
    // The polish button's state from the body alone.
    void refreshPolishState();
    void fitToWidth();

    NoteEditorController &editor_;
    Hooks hooks_;
    QWidget *dot_ = nullptr;
    QString dotName_;
    PaletteLabel *notebook_;
    PaletteLabel *slash_;
    PaletteLabel *title_;
    QLabel *saveIcon_;
    QLabel *saveText_;
    QToolButton *polish_;
    QWidget *focusBadge_;
    QToolButton *share_;
    QToolButton *sticker_;
    QToolButton *pin_;
    QToolButton *more_;
    QMenu *moreMenu_;
    QMenu *shareMenu_;
};

// "3 kelime · 4 karakter", a flexible space and "Markdown".
class EditorFooter : public QWidget {
    Q_OBJECT
public:
    explicit EditorFooter(NoteEditorController &editor, QWidget *parent = nullptr);
    QString countsText() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NoteEditorController &editor_;
    QLabel *counts_;
    QLabel *format_;
};

} // namespace pellum
