#pragma once

// The field under the note where a new tag is typed: its text, and whether
// it is open. Committing turns the text into a tag (spaces, tabs and the
// hashes around it trimmed; nothing for an empty name or a tag the note has)
// and closes the field. The tags themselves stay with the note's fields;
// this object tells its owner after every change of the text or of the
// open flag. Main thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pellum {

class NoteTagEntry {
public:
    // `textChanged` and `openChanged` run after every change of each.
    NoteTagEntry(std::function<void()> textChanged, std::function<void()> openChanged);

    const QString &text() const { return text_; }
    bool isOpen() const { return open_; }
    void setText(const QString &text);
    void setOpen(bool open);

    // The tags with the one typed added, none when it adds nothing.
    std::optional<QStringList> added(const QStringList &tags) const;
    // Empties the field, then closes it.
    void close();
    // The tags without `tag`.
    static QStringList removed(QStringList tags, const QString &tag);

private:
    std::function<void()> textChanged_;
    std::function<void()> openChanged_;
    QString text_;
    bool open_ = false;
};

} // namespace pellum
