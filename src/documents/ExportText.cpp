/*
 * Turns a note into the text of a Markdown or a plain-text file. Both writers start from the same
 * cleaned title and normalised body; the Markdown one keeps the body as it is and adds links to
 * the attachments, while the plain one goes through the body line by line, takes the marks off and
 * lists the attachments' file names. The line reader is handed a body that has been through the
 * normaliser, so it meets no carriage returns. Nothing here keeps state between calls or touches a
 * file.
 */
#include "documents/ExportText.h"

#include "documents/ExportFileNames.h"
#include "markdown/InlineParser.h"
#include "markdown/MDBlock.h"
#include "markdown/TextCharacters.h"
#include "platform/UnicodeText.h"

#include <QChar>

namespace pellum {
namespace {

bool isNewlineScalar(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isGapScalar(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// White space (space separators and tab) removed from both ends.
QStringView trimmedGap(QStringView text)
{
    // Both ends are walked by whole code points, so a character outside the Basic Multilingual
    // Plane counts as two code units and is not cut in half.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const char32_t c = text::codePointAt(text, begin);
        if (!isGapScalar(c))
            break;
        begin += c > 0xFFFF ? 2 : 1;
    }
    while (end > begin) {
        qsizetype start = end - 1;
        if (start > begin && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
            --start;
        if (!isGapScalar(text::codePointAt(text, start)))
            break;
        end = start;
    }
    return text.sliced(begin, end - begin);
}

QString inlinePlain(const QString &text)
{
    InlineParser parser(text);
    return inlinePlainText(parser.parse(0, parser.size(), 0));
}

// The attachment's file name: the plan's, or its own name made safe.
QString attachmentFileName(const AttachmentMeta &meta, const std::map<QString, QString> &files)
{
    const auto found = files.find(meta.id);
    if (found != files.end())
        return found->second;
    const auto [base, extension] = splitFileExtension(sanitizeFileName(meta.name));
    return fitFileName(base, extension);
}

} // namespace

QString cleanNoteTitle(const QString &title)
{
    QString line = title;
    // Replaced one for one, so a CR LF pair in the middle of a title leaves two spaces.
    for (QChar &c : line)
        if (isNewlineScalar(c.unicode()))
            c = QLatin1Char(' ');
    const QString trimmed = trimmedGap(line).toString();
    return trimmed.isEmpty() ? QStringLiteral("Adsız not") : trimmed;
}

QString normalizeNoteBody(const QString &body)
{
    QString text = body;
    // The pair goes first: with the single CR replaced before it, one CR LF would become two line
    // feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!platform::containsNonWhiteSpace(text))
        return QString();
    // Cuts line feeds alone; spaces at the end stay, so "a\n \n" becomes "a\n ".
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char('\n'))
        --end;
    text.truncate(end);
    return text;
}

QString markdownExportText(const ExportNote &note, const std::map<QString, QString> &files)
{
    QString out = QStringLiteral("# ") + cleanNoteTitle(note.title) + QLatin1Char('\n');
    const QString body = normalizeNoteBody(note.body);
    if (!body.isEmpty())
        out += QLatin1Char('\n') + body + QLatin1Char('\n');
    if (note.attachments.empty())
        return out;
    QStringList links;
    for (const AttachmentMeta &meta : note.attachments) {
        QString label = meta.name;
        // A bare bracket in the name could end the link's label early. The target stands in angle
        // brackets, which lets the file name hold spaces.
        label.replace(QLatin1Char('['), QStringLiteral("\\["));
        label.replace(QLatin1Char(']'), QStringLiteral("\\]"));
        const QString bang = normalizedMIMEType(meta.mime) == QLatin1String("image/jpeg") ? QStringLiteral("!") : QString();
        links << bang + QLatin1Char('[') + label + QStringLiteral("](<ekler/") + attachmentFileName(meta, files) + QStringLiteral(">)");
    }
    out += QStringLiteral("\n## Ekler\n\n") + links.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
    return out;
}

QStringList plainTextFromMarkdown(const QString &normalizedBody)
{
    QStringList out;
    if (normalizedBody.isEmpty())
        return out;
    static const QStringView headings[] = { u"# ", u"## ", u"### " };
    static const QStringView bullets[] = { u"- ", u"* ", u"• " };
    bool inFence = false;
    for (const QString &line : markdownLines(normalizedBody)) {
        const QStringView trimmed = trimmedGap(line);
        // A fence line is dropped and flips the state; the lines between go out untouched,
        // indentation included. A fence left open runs to the end of the body.
        if (text::hasCharacterPrefix(trimmed, u"```")) {
            inFence = !inFence;
            continue;
        }
        if (inFence) {
            out << line;
            continue;
        }
        // Asked before the bullets, so a line that reads as both keeps its box.
        if (const auto task = parseTaskLine(line)) {
            out << (task->done ? QStringLiteral("☑") : QStringLiteral("☐")) + QLatin1Char(' ') + inlinePlain(task->text);
            continue;
        }
        // The first prefix that matches wins. The space is part of it: "## x" does not match "# ",
        // and "#x" matches none of them.
        std::optional<QStringView> rest;
        for (QStringView prefix : headings)
            if (!rest && text::hasCharacterPrefix(trimmed, prefix))
                rest = trimmed.sliced(prefix.size());
        for (QStringView prefix : bullets)
            if (!rest && text::hasCharacterPrefix(trimmed, prefix))
                rest = trimmed.sliced(prefix.size());
        if (rest) {
            out << inlinePlain(rest->toString());
            continue;
        }
        if (text::hasCharacterPrefix(trimmed, u">")) {
            out << inlinePlain(trimmedGap(trimmed.sliced(1)).toString());
            continue;
        }
        // The untrimmed line, so ordinary text keeps its indentation.
        out << inlinePlain(line);
    }
    // The normaliser has cut the body's end, but dropped fence lines can bare empty lines again:
    // "a", a fence, an empty line and a fence give "a" and "", and the "" goes here.
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QString plainTextExportText(const ExportNote &note, const std::map<QString, QString> &files)
{
    QStringList lines { cleanNoteTitle(note.title) };
    const QStringList body = plainTextFromMarkdown(normalizeNoteBody(note.body));
    if (!body.isEmpty()) {
        lines << QString();
        lines << body;
    }
    if (!note.attachments.empty()) {
        lines << QString() << QStringLiteral("Ekler") << QString();
        for (const AttachmentMeta &meta : note.attachments)
            lines << attachmentFileName(meta, files);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace pellum
