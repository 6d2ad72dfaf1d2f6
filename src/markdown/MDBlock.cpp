/*
 * Turns a note body into a flat list of blocks in one forward pass over its lines. The text is
 * first cut into views; each line is then tried against the block forms in a fixed order and the
 * first match wins, so that order decides what an ambiguous line becomes. Lines that fit no form
 * gather in a pending paragraph, which is written out before another block is appended, and this
 * keeps the list in source order. The views point into the source string, so it must stay alive
 * and unchanged during the parse.
 */
#include "markdown/MDBlock.h"

#include "markdown/TextCharacters.h"

namespace pellum {

// The factories set just the fields their kind uses and leave the rest at their defaults, which
// keeps the defaulted comparison meaningful. The level is stored as given; its range is up to the
// caller.
MDBlock MDBlock::heading(qint64 level, QString text, qint64 line)
{
    MDBlock b;
    b.kind = Kind::Heading;
    b.level = level;
    b.text = std::move(text);
    b.line = line;
    return b;
}

MDBlock MDBlock::paragraph(QString text, qint64 line)
{
    MDBlock b;
    b.kind = Kind::Paragraph;
    b.text = std::move(text);
    b.line = line;
    return b;
}

MDBlock MDBlock::bullet(QString text, qint64 line)
{
    MDBlock b;
    b.kind = Kind::Bullet;
    b.text = std::move(text);
    b.line = line;
    return b;
}

MDBlock MDBlock::numbered(QString marker, QString text, qint64 line)
{
    MDBlock b;
    b.kind = Kind::Numbered;
    b.marker = std::move(marker);
    b.text = std::move(text);
    b.line = line;
    return b;
}

MDBlock MDBlock::task(bool done, QString text, qint64 line)
{
    MDBlock b;
    b.kind = Kind::Task;
    b.done = done;
    b.text = std::move(text);
    b.line = line;
    return b;
}

MDBlock MDBlock::quote(QString text, qint64 line)
{
    MDBlock b;
    b.kind = Kind::Quote;
    b.text = std::move(text);
    b.line = line;
    return b;
}

MDBlock MDBlock::code(QString text, qint64 line)
{
    MDBlock b;
    b.kind = Kind::Code;
    b.text = std::move(text);
    b.line = line;
    return b;
}

MDBlock MDBlock::divider(qint64 line)
{
    MDBlock b;
    b.kind = Kind::Divider;
    b.line = line;
    return b;
}

std::vector<QStringView> markdownLineViews(QStringView text)
{
    std::vector<QStringView> lines;
    const qsizetype n = text.size();
    const QChar *data = text.constData();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\n') {
            lines.emplace_back(data + start, i - start);
            start = i + 1;
        } else if (c == u'\r') {
            // Skipping the LF of a pair makes it one break: "a\r\nb" gives "a" and "b", where two
            // breaks would put an empty line between them and shift later line indexes.
            lines.emplace_back(data + start, i - start);
            if (i + 1 < n && data[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // The rest after the last break is a line too, so "a\n" gives "a" and "". The result therefore
    // holds at least one view, and callers may take a first line without a check.
    lines.emplace_back(data + start, n - start);
    return lines;
}

QStringList markdownLines(const QString &text)
{
    const auto views = markdownLineViews(text);
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(views.size()));
    for (const auto &v : views)
        lines.append(v.toString());
    return lines;
}

std::optional<MDTaskLine> parseTaskLine(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == u' ')
        ++i;
    const QStringView rest = line.sliced(i);
    // The shortest form, "- [ ]", has five code units; this check also keeps the fixed indexes 0
    // to 4 below in range.
    if (rest.size() < 5)
        return std::nullopt;
    const char16_t m = rest[0].unicode();
    if ((m != u'-' && m != u'*') || rest[1] != u' ' || rest[2] != u'[' || rest[4] != u']')
        return std::nullopt;
    const char16_t box = rest[3].unicode();
    if (box != u' ' && box != u'x' && box != u'X')
        return std::nullopt;
    const bool done = box != u' ';
    // The space must end a character of its own, so one that carries a combining mark does not
    // count. "- [x] milk" has its boundary at 6 and gives done with "milk".
    if (rest.size() >= 6 && rest[5] == u' ' && text::isCharacterBoundary(rest, 6))
        return MDTaskLine { done, rest.sliced(6).toString() };
    // The bare forms: "* [x]" and "* [X]" alone are no task.
    if (rest.size() == 5 && (m == u'-' || box == u' '))
        return MDTaskLine { done, QString() };
    // Text right after the bracket, as in "- [x]milk", ends here.
    return std::nullopt;
}

std::optional<MDNumberedLine> parseNumberedLine(QStringView line)
{
    if (line.isEmpty())
        return std::nullopt;
    // Quick refusal of the common case: an ASCII first code unit that is no
    // digit cannot begin a numeric character.
    const char16_t first = line[0].unicode();
    if (first < 0x80 && !(first >= u'0' && first <= u'9'))
        return std::nullopt;
    qsizetype pos = -1; // the "."
    qsizetype count = 0;
    bool numeric = true;
    // The walk stops at the first "." or at the first character that is not numeric. For "12.
    // milk" it counts two characters and leaves pos at 2; a bare "2024" never sets pos and is
    // refused.
    text::forEachCharacter(line, [&](qsizetype start, qsizetype end) {
        if (end == start + 1 && line[start] == u'.') {
            pos = start;
            return false;
        }
        if (!(text::characterClass(text::codePointAt(line, start)) & text::Number)) {
            numeric = false;
            return false;
        }
        ++count;
        return true;
    });
    if (!numeric || pos < 0 || count == 0)
        return std::nullopt;
    // pos is the ".", a character of its own; one space must follow.
    const qsizetype space = pos + 1;
    if (!text::isCharacterAt(line, space, u' '))
        return std::nullopt;
    // The marker keeps its dot: with pos 2, "12. milk" splits into "12." and "milk".
    return MDNumberedLine { line.first(pos + 1).toString(), line.sliced(space + 1).toString() };
}

namespace {

bool isFenceLine(QStringView trimmed)
{
    return text::hasCharacterPrefix(trimmed, u"```");
}

} // namespace

QList<MDBlock> parseMarkdownBlocks(const QString &source)
{
    const auto lines = markdownLineViews(source);
    const auto count = static_cast<qsizetype>(lines.size());
    QList<MDBlock> blocks;
    std::vector<QStringView> paragraph;
    qsizetype paragraphStart = 0;

    // Joins with LF whatever breaks the source used. The reserve counts one break per part, one
    // more than needed, so appending does not have to grow the string.
    auto join = [](const std::vector<QStringView> &parts) {
        qsizetype size = 0;
        for (const auto &p : parts)
            size += p.size() + 1;
        QString out;
        out.reserve(size);
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (k)
                out.append(u'\n');
            out.append(parts[k]);
        }
        return out;
    };
    // Does nothing without pending lines, so the branches below can call it unconditionally before
    // they append.
    auto flush = [&] {
        if (paragraph.empty())
            return;
        blocks.append(MDBlock::paragraph(join(paragraph), paragraphStart));
        paragraph.clear();
    };

    qsizetype i = 0;
    while (i < count) {
        const QStringView raw = lines[static_cast<std::size_t>(i)];
        const QStringView t = text::trimmedSpaces(raw);

        // Fences are tested first so that lines inside them are never read as blocks. Whatever
        // follows the opening grave accents, such as a language name, is not kept.
        if (isFenceLine(t)) {
            flush();
            std::vector<QStringView> body;
            qsizetype j = i + 1;
            // Body lines stay untrimmed to preserve indentation. Without a closing fence the block
            // runs to the end of the text.
            while (j < count && !isFenceLine(text::trimmedSpaces(lines[static_cast<std::size_t>(j)]))) {
                body.push_back(lines[static_cast<std::size_t>(j)]);
                ++j;
            }
            blocks.append(MDBlock::code(join(body), i));
            i = j + 1; // past the closing fence, or past the end
            continue;
        }
        if (t.isEmpty()) {
            flush();
            ++i;
            continue;
        }
        // Takes the raw line, because trimming would turn "* [x] " into a bare form that is no
        // task. It must also come before the bullet test, since "- [ ] milk" begins with "- " as
        // well.
        if (auto task = parseTaskLine(raw)) {
            flush();
            blocks.append(MDBlock::task(task->done, std::move(task->text), i));
            ++i;
            continue;
        }
        if (t[0] == u'#') {
            // Zero means no heading: "#tag" and "#### x" fall through and end up as paragraph
            // text.
            qint64 level = 0;
            if (text::hasCharacterPrefix(t, u"# "))
                level = 1;
            else if (text::hasCharacterPrefix(t, u"## "))
                level = 2;
            else if (text::hasCharacterPrefix(t, u"### "))
                level = 3;
            if (level) {
                flush();
                // Skips the hashes and one space: "## Plan" has level 2, so the text starts at
                // index 3.
                blocks.append(MDBlock::heading(level, t.sliced(level + 1).toString(), i));
                ++i;
                continue;
            }
        }
        if (t == u"---" || t == u"***") {
            flush();
            blocks.append(MDBlock::divider(i));
            ++i;
            continue;
        }
        if (text::hasCharacterPrefix(t, u"- ") || text::hasCharacterPrefix(t, u"* ")
            || text::hasCharacterPrefix(t, u"\u2022 ")) {
            flush();
            // Each of the three prefixes is two code units long, the one with U+2022 included.
            blocks.append(MDBlock::bullet(t.sliced(2).toString(), i));
            ++i;
            continue;
        }
        if (auto numbered = parseNumberedLine(t)) {
            flush();
            blocks.append(MDBlock::numbered(std::move(numbered->marker), std::move(numbered->text), i));
            ++i;
            continue;
        }
        // No space is needed after ">", and a lone ">" gives an empty quote. Consecutive quoted
        // lines stay separate blocks.
        if (text::hasCharacterPrefix(t, u">")) {
            flush();
            blocks.append(MDBlock::quote(text::trimmedSpaces(t.sliced(1)).toString(), i));
            ++i;
            continue;
        }
        // The first pending line gives the paragraph its line, and with it its id.
        if (paragraph.empty())
            paragraphStart = i;
        paragraph.push_back(raw);
        ++i;
    }
    flush();
    return blocks;
}

} // namespace pellum
