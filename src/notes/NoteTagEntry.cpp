/*
 * Holds the text and open flag of the tag field and works out new tag lists without storing them:
 * `added` and `removed` return a list for the owner to keep, and setters notify on real changes.
 */
#include "notes/NoteTagEntry.h"

#include "vault/TextCompare.h"

namespace pellum {

NoteTagEntry::NoteTagEntry(std::function<void()> textChanged, std::function<void()> openChanged)
    : textChanged_(std::move(textChanged))
    , openChanged_(std::move(openChanged))
{ }

void NoteTagEntry::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    if (textChanged_)
        textChanged_();
}

void NoteTagEntry::setOpen(bool open)
{
    if (open == open_)
        return;
    open_ = open;
    if (openChanged_)
        openChanged_();
}

std::optional<QStringList> NoteTagEntry::added(const QStringList &tags) const
{
    const QString name = trimmedSpacesAndTabs(text_);
    qsizetype start = 0;
    qsizetype end = name.size();
    // For "##a b#" start stops at 2 and end at 5, giving "a b"; "###" leaves an empty span, which
    // adds nothing.
    while (start < end && name.at(start) == QLatin1Char('#'))
        ++start;
    while (end > start && name.at(end - 1) == QLatin1Char('#'))
        --end;
    const QString tag = name.sliced(start, end - start);
    if (tag.isEmpty() || tags.contains(tag))
        return std::nullopt;
    return tags + QStringList { tag };
}

void NoteTagEntry::close()
{
    // The text goes first, so its callback still sees the field open.
    setText(QString());
    setOpen(false);
}

QStringList NoteTagEntry::removed(QStringList tags, const QString &tag)
{
    tags.removeAll(tag);
    return tags;
}

} // namespace pellum
