#pragma once

// The undo and redo of the note editor that has the focus, for the menu
// commands: an editor publishes its actions while its title or body has the
// focus and no sheet is the key window, and withdraws them otherwise. The
// menu's Undo and Redo run them when present, else the focus widget's own.
// Main thread only.

#include "notes/NoteEditorController.h"

#include <QObject>

#include <optional>

namespace pellum {

class FocusedNoteEditActions : public QObject {
    Q_OBJECT
public:
    static FocusedNoteEditActions &instance();

    const std::optional<NoteEditActions> &current() const { return current_; }
    // `owner` identifies the publisher; withdraw() by another owner is ignored.
    void publish(const QObject *owner, NoteEditActions actions);
    void withdraw(const QObject *owner);

Q_SIGNALS:
    void changed();

private:
    FocusedNoteEditActions() = default;
    const QObject *owner_ = nullptr;
    std::optional<NoteEditActions> current_;
};

} // namespace pellum
