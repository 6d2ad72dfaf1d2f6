/*
 * Derives previews, capture titles, task counts and toggled bodies from Markdown text, keeping no
 * state between calls. Line splitting and task detection come from the block parser, so a line
 * index taken from a block can be passed to toggleTaskLine. Both unescaping functions share one
 * walker over whole characters and differ only in what they do with a character that is not part
 * of an escape.
 */
#include "markdown/NoteText.h"

#include "markdown/MDBlock.h"
#include "markdown/TextCharacters.h"

namespace pellum {
namespace {

// Walks the characters of text; "\" before a single-scalar ASCII punctuation
// character gives that character. onOther decides what the other characters
// give (it returns how many characters it consumed).
template <typename F> QString unescapeWith(const QString &input, F &&onOther)
{
    const QStringView s(input);
    // The list has one entry more than there are characters, so entry k + 1 is the end of
    // character k. "ab" gives 0, 1, 2.
    const auto bounds = text::characterBoundaries(s);
    const auto chars = static_cast<qsizetype>(bounds.size()) - 1;
    auto single = [&](qsizetype k, char16_t c) {
        const auto at = bounds[static_cast<std::size_t>(k)];
        return bounds[static_cast<std::size_t>(k + 1)] == at + 1 && s[at] == c;
    };
    QString out;
    out.reserve(s.size());
    qsizetype k = 0;
    while (k < chars) {
        const auto at = bounds[static_cast<std::size_t>(k)];
        if (single(k, u'\\') && k + 1 < chars) {
            const auto next = bounds[static_cast<std::size_t>(k + 1)];
            // Entry k + 2 exists because k + 1 is below the character count. An escaped "*" is
            // consumed here together with its backslash, so it can never be taken for half of a
            // "**".
            if (bounds[static_cast<std::size_t>(k + 2)] == next + 1 && text::isASCIIPunctuation(s[next].unicode())) {
                out.append(s[next]);
                k += 2;
                continue;
            }
        }
        // A backslash at the end, or before anything but punctuation, is passed on like an
        // ordinary character.
        k += onOther(s, at, bounds[static_cast<std::size_t>(k + 1)], k + 1 < chars && single(k + 1, u'*'), out);
    }
    return out;
}

QStringView withoutLeadingHashes(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u'#')
        ++i;
    return s.sliced(i);
}

} // namespace

QString stripInlineMarkers(const QString &input)
{
    // onOther gets a character and whether a lone "*" follows it, and
    // returns how many characters it consumed.
    return unescapeWith(input, [](QStringView s, qsizetype i, qsizetype next, bool starFollows, QString &out) {
        if (next == i + 1 && s[i] == u'`')
            return 1;
        // Only pairs go: "**a** *b*" becomes "a *b*".
        if (next == i + 1 && s[i] == u'*' && starFollows)
            return 2;
        out.append(s.sliced(i, next - i));
        return 1;
    });
}

QString markdownUnescaped(const QString &input)
{
    return unescapeWith(input, [](QStringView s, qsizetype i, qsizetype next, bool, QString &out) {
        out.append(s.sliced(i, next - i));
        return 1;
    });
}

QString notePreviewText(const QString &body, qint64 limitValue)
{
    // A negative limit counts as 0, which leaves just "…" for a note with visible text.
    const qsizetype limit = static_cast<qsizetype>(std::max<qint64>(limitValue, 0));
    const auto lines = markdownLineViews(body);
    bool fenced = false;
    QString joined;
    for (const QStringView line : lines) {
        const QStringView trimmed = text::trimmedSpaces(line);
        if (text::hasCharacterPrefix(trimmed, u"```")) {
            // An unclosed fence hides the rest of the note from the preview.
            fenced = !fenced;
            continue;
        }
        if (fenced || trimmed.isEmpty())
            continue;
        QString part;
        if (auto task = parseTaskLine(trimmed))
            part = std::move(task->text);
        else
            part = trimmed.toString();
        QStringView rest = withoutLeadingHashes(part);
        // Each prefix is tried once, in this order, on what the previous one left. "- > milk"
        // therefore gives "milk", while "> - milk" keeps its "- ".
        for (const char16_t *prefix : { u"- ", u"* ", u"> ", u"\u2022 " }) {
            if (text::hasCharacterPrefix(rest, prefix))
                rest = rest.sliced(2);
        }
        const QString stripped = text::trimmedSpaces(stripInlineMarkers(rest.toString()));
        if (stripped.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += u' ';
        joined += stripped;
        // Characters never outnumber code units: count only when it can matter.
        if (joined.size() > limit && text::characterCount(joined, limit) > limit)
            break;
    }
    // The ellipsis comes on top of the limit, so a cut preview has limit + 1 characters.
    if (joined.size() > limit && text::characterCount(joined, limit) > limit)
        return text::firstCharacters(joined, limit).toString() + u'\u2026';
    return joined;
}

TaskCounts taskCounts(const QString &body)
{
    TaskCounts counts;
    for (const QStringView line : markdownLineViews(body)) {
        if (auto task = parseTaskLine(line)) {
            ++counts.total;
            if (task->done)
                ++counts.done;
        }
    }
    return counts;
}

QString toggleTaskLine(const QString &body, qint64 line)
{
    const auto lines = markdownLineViews(body);
    if (line < 0 || line >= static_cast<qint64>(lines.size()))
        return body;
    const QStringView target = lines[static_cast<std::size_t>(line)];
    if (!parseTaskLine(target))
        return body;
    qsizetype marker = 0;
    while (marker < target.size() && target[marker] == u' ')
        ++marker;
    // The views point into body: the checkbox's offset in the body.
    const qsizetype offset = (target.constData() - body.constData()) + marker + 2;
    // "[x]" and "[X]" both turn into "[ ]", and ticking writes the small letter. The length stays
    // the same, so other offsets into the body still hold.
    const bool open = QStringView(body).sliced(offset, 3) == u"[ ]";
    QString out = body;
    out.replace(offset, 3, open ? QStringLiteral("[x]") : QStringLiteral("[ ]"));
    return out;
}

QuickCapture quickCaptureTitleAndBody(const QString &input)
{
    const QString captured = text::trimmedWhiteSpace(QStringView(input)).toString();
    QStringList lines = markdownLines(captured);
    // The split yields at least one line, so this works for empty input too.
    const QString firstLine = lines.takeFirst();
    const QString first
        = text::trimmedSpaces(withoutLeadingHashes(text::trimmedSpaces(QStringView(firstLine)))).toString();
    QuickCapture result;
    // A task goes back into the body whole, since as a title it would lose its checkbox.
    if (parseTaskLine(first)) {
        result.title = QStringLiteral("Hızlı not");
        lines.prepend(first);
    } else {
        // What exceeds 120 characters moves to the top of the body: a first line of 130 leaves 10
        // there, unless they are spaces.
        const QStringView head = text::firstCharacters(first, 120);
        result.title = text::trimmedSpaces(head).toString();
        const QString tail = text::trimmedSpaces(QStringView(first).sliced(head.size())).toString();
        if (!tail.isEmpty())
            lines.prepend(tail);
    }
    result.body = text::trimmedLineBreaks(lines.join(u'\n')).toString();
    return result;
}

std::optional<QString> taskProgressText(const Note &note)
{
    const TaskCounts counts = taskCounts(note.payload.body);
    if (counts.total == 0)
        return std::nullopt;
    return QString::number(counts.done) + QLatin1Char('/') + QString::number(counts.total) + QStringLiteral(" görev");
}

} // namespace pellum
