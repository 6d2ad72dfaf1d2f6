/*
 * Turns an imported Markdown file into a title, a body, a list of image links and a count of
 * skipped attachments. Line breaks and characters are normalized first, links are then rewritten
 * line by line outside fenced code, and the title is taken from the lines that remain. The
 * compiled patterns are shared by all calls, while each search makes its own matcher, because a
 * matcher holds the state of its search.
 */
#include "markdown/ParsedMarkdownNote.h"

#include "markdown/NoteText.h"
#include "markdown/TextCharacters.h"
#include "platform/AsciiDigits.h"
#include "platform/UnicodeText.h"

#include <QByteArray>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

namespace pellum {
namespace {

// The fixed patterns, compiled once. A pattern that fails to compile is a
// defect of the program.
class Patterns {
public:
    // The patterns are built on the first call; the language guarantees that this happens once,
    // even with several threads.
    static const Patterns &get()
    {
        static const Patterns patterns;
        return patterns;
    }

    std::unique_ptr<icu::RegexPattern> link;
    std::unique_ptr<icu::RegexPattern> heading;
    std::unique_ptr<icu::RegexPattern> scheme;
    std::unique_ptr<icu::RegexPattern> title;

private:
    // Link groups are the "!", the label and the destination. The label may hold escaped brackets
    // and the destination one level of parentheses, so "[a](b(1).png)" yields "b(1).png". The
    // heading group is lazy, which leaves closing hashes out: "## Plan ##" gives "Plan".
    Patterns()
        : link(compile(uR"((!?)\[((?:[^\]\\\n]|\\.)*)\]\(([^()\n]*(?:\([^()\n]*\)[^()\n]*)*)\))"))
        , heading(compile(uR"(^#{1,6}[ \t]+(.+?)[ \t]*#*[ \t]*$)"))
        , scheme(compile(uR"(^[A-Za-z][A-Za-z0-9+.\-]*:)"))
        , title(compile(uR"([ \t]+"[^"\n]*"\z)"))
    { }

    static std::unique_ptr<icu::RegexPattern> compile(const char16_t *pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parseError, status));
        if (U_FAILURE(status) || !compiled)
            std::abort();
        return compiled;
    }
};

// Both types hold UTF-16, so the positions a matcher reports can index the QString directly.
icu::UnicodeString toICU(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString fromICU(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

bool found(const icu::RegexPattern &pattern, const QString &text)
{
    // The matcher refers to this string and does not copy it, so it needs a name and must outlive
    // the matcher.
    const icu::UnicodeString input = toICU(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return false;
    const bool hit = matcher->find(status);
    return U_SUCCESS(status) && hit;
}

bool isBlank(const QString &line)
{
    return platform::trimmedSpacesAndTabs(line).isEmpty();
}

// Percent-decoding that refuses a malformed escape or bytes that are not
// UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    // Bytes are collected first and decoded together, as one character may span several escapes:
    // "%C3%A7" gives the bytes 195 and 167, which form a single "ç".
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // An escape needs two digits after the sign, so a text ending in "%4" is refused.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int hi = platform::hexDigitValue(static_cast<unsigned char>(utf8[i + 1]));
        const int lo = platform::hexDigitValue(static_cast<unsigned char>(utf8[i + 2]));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    const QString decoded = QString::fromUtf8(bytes);
    // Invalid UTF-8 decodes to replacement characters, so encoding the result again no longer
    // gives the same bytes.
    if (decoded.toUtf8() != bytes)
        return std::nullopt;
    return decoded;
}

// The last path component, trailing slashes ignored.
QString lastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    // Stops at length 1 so that "/" survives. "img/a/" gives "a", and a path without a slash is
    // returned whole because lastIndexOf gives -1.
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QStringView trimmed = QStringView(path).first(end);
    if (trimmed == u"/")
        return QStringLiteral("/");
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return trimmed.sliced(slash + 1).toString();
}

// The position of the "." that starts a file name's extension, or -1. A name
// whose only dots lead it (a hidden file) has no extension.
qsizetype extensionDot(QStringView name)
{
    qsizetype lead = 0;
    while (lead < name.size() && name[lead] == u'.')
        ++lead;
    const qsizetype dot = name.lastIndexOf(u'.');
    // In "a.tar.gz" the last dot is at 5 and counts. In ".profile" it is at 0, before lead = 1, so
    // there is no extension.
    return dot >= lead ? dot : -1;
}

QString pathExtension(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool isImageExtension(const QString &ext)
{
    static const char16_t *const kImages[]
        = { u"jpg", u"jpeg", u"png", u"gif", u"webp", u"bmp", u"tif", u"tiff", u"heic", u"heif" };
    const QString lower = text::asciiLowercased(ext);
    for (const char16_t *image : kImages) {
        if (lower == QStringView(image))
            return true;
    }
    return false;
}

QString removeTrailingTitle(const QString &destination)
{
    const icu::UnicodeString input = toICU(destination);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(Patterns::get().title->matcher(input, status));
    // The match includes the blanks before the quoted title, so 'plan.md "Plan"' is cut to
    // "plan.md".
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return destination;
    return destination.left(matcher->start(status));
}

} // namespace

std::optional<QString> markdownPercentDecoded(const QString &text)
{
    return percentDecoded(text);
}

QString stripControlCharacters(const QString &input)
{
    const QStringView s(input);
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\t' || c == u'\n') {
            out.append(s[i]);
            continue;
        }
        // Drops U+FEFF wherever it stands, along with the C0 and C1 controls and DEL. Surrogates
        // lie outside these ranges, so pairs stay whole.
        if (c == 0xFEFF || (c < 0x20) || (c >= 0x7F && c <= 0x9F))
            continue;
        out.append(s[i]);
    }
    return out;
}

QString fallbackNoteTitle(const QString &fileName)
{
    // Only the last extension goes: "plan.v2.md" gives "plan.v2", and ".md" stays as it is.
    const qsizetype dot = extensionDot(fileName);
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    const QString title = text::trimmedWhiteSpace(QStringView(base)).toString();
    return title.isEmpty() ? QStringLiteral("Adsız not") : title;
}

// Copies the line piece by piece and decides for each link whether it stays, becomes plain text or
// disappears. The two output parameters accumulate over calls, so one pair can serve a whole note.
QString rewriteMarkdownLinks(const QString &line, QStringList &imageLinks, qint64 &skippedAttachments)
{
    const icu::UnicodeString input = toICU(line);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(Patterns::get().link->matcher(input, status));
    if (U_FAILURE(status))
        return line;
    QString out;
    qsizetype copied = 0; // end of the part of the line already handled
    qsizetype backticks = 0; // grave accents before `copied`
    bool any = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        any = true;
        const qsizetype start = matcher->start(status);
        const qsizetype end = matcher->end(status);
        const QStringView between = QStringView(line).sliced(copied, start - copied);
        backticks += between.count(u'`');
        out += between;
        const QString whole = line.mid(start, end - start);
        const QString label = fromICU(matcher->group(2, status));
        const QString destination = fromICU(matcher->group(3, status));
        copied = end;
        // An odd number of grave accents before the link means it sits in a code span and is kept
        // as written. Those inside the link are added after this test, so they affect the
        // following links alone.
        const bool inCodeSpan = backticks % 2 == 1;
        backticks += QStringView(whole).count(u'`');
        if (inCodeSpan) {
            out += whole;
            continue;
        }
        const QString trimmedDestination = platform::trimmedSpacesAndTabs(destination).toString();
        QString target;
        const qsizetype close = trimmedDestination.indexOf(u'>');
        // Angle brackets allow blanks in a destination, and anything after ">" is ignored: '<my
        // plan.md> "x"' gives "my plan.md".
        if (trimmedDestination.startsWith(u'<') && close > 0)
            target = trimmedDestination.mid(1, close - 1);
        else
            target = removeTrailingTitle(trimmedDestination);

        // Empty targets and anchors within the note name no file, so they are left as written.
        if (target.isEmpty() || target.startsWith(u'#')) {
            out += whole;
            continue;
        }
        if (found(*Patterns::get().scheme, target) || target.startsWith(u"//")) {
            // Embedded data disappears together with its label but is counted. The minimum keeps
            // the slice in range for targets shorter than five units, such as "//a".
            if (text::asciiLowercased(QStringView(target).first(std::min<qsizetype>(5, target.size()))) == u"data:") {
                ++skippedAttachments;
                continue;
            }
            out += whole; // an outside link
            continue;
        }
        // A malformed escape is no reason to lose the link: the target is then used undecoded.
        const QString decoded = percentDecoded(target).value_or(target);
        // The extension decides, not the "!", so "[photo](a.png)" is collected as well. The list
        // keeps the target as written, still encoded, and names each one once.
        if (isImageExtension(pathExtension(decoded))) {
            if (!imageLinks.contains(target))
                imageLinks.append(target);
            continue;
        }
        ++skippedAttachments;
        // A link to another local file leaves its label as plain text: "[Plan](docs/plan.pdf)"
        // becomes "Plan", and with an empty label "plan.pdf".
        out += label.isEmpty() ? lastPathComponent(decoded) : label;
    }
    if (!any)
        return line;
    // Adds what follows the last link.
    out += QStringView(line).sliced(copied);
    return out;
}

std::pair<QString, QStringList> importedNoteTitle(const QStringList &lines, const QString &fileNameTitle)
{
    qsizetype index = 0;
    while (index < lines.size() && isBlank(lines[index]))
        ++index;
    if (index == lines.size())
        return { fileNameTitle, lines };
    const QString trimmed = platform::trimmedSpacesAndTabs(lines[index]).toString();
    {
        const icu::UnicodeString input = toICU(trimmed);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(Patterns::get().heading->matcher(input, status));
        if (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
            const QString heading
                = platform::trimmedSpacesAndTabs(markdownUnescaped(fromICU(matcher->group(1, status)))).toString();
            // A heading on the first line with content beats the file name and is removed from the
            // body. One that is empty after unescaping falls through to the comparison below.
            if (!heading.isEmpty())
                return { heading, lines.mid(index + 1) };
        }
    }
    const QString unescaped = markdownUnescaped(trimmed);
    qsizetype a = 0;
    qsizetype b = unescaped.size();
    auto strip = [](QChar c) { return c == u'*' || c == u'_' || c == u' '; };
    while (a < b && strip(unescaped[a]))
        ++a;
    while (b > a && strip(unescaped[b - 1]))
        --b;
    // A first line that merely repeats the file name would show the title twice, so it is dropped:
    // "**Plan**" in "Plan.md" reduces to "Plan". Both sides are normalized because file names may
    // hold decomposed accents.
    const QString core = unescaped.mid(a, b - a).normalized(QString::NormalizationForm_C);
    if (core == fileNameTitle.normalized(QString::NormalizationForm_C))
        return { fileNameTitle, lines.mid(index + 1) };
    return { fileNameTitle, lines };
}

QStringList trimBlankLines(const QStringList &lines)
{
    qsizetype a = 0;
    qsizetype b = lines.size();
    while (a < b && isBlank(lines[a]))
        ++a;
    while (b > a && isBlank(lines[b - 1]))
        --b;
    return lines.mid(a, b - a);
}

ParsedMarkdownNote ParsedMarkdownNote::parse(const QString &input, const QString &fileName)
{
    QString text = input;
    // Pairs must be replaced before lone CRs, or each would become two breaks. Both steps come
    // before the control characters are stripped, which would delete the CRs and run lines
    // together.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text = stripControlCharacters(text).normalized(QString::NormalizationForm_C);

    ParsedMarkdownNote note;
    // Measured before links are rewritten, so a file holding just an image does not count as empty
    // although its body ends up blank.
    note.isEmpty = text::trimmedWhiteSpace(QStringView(text)).isEmpty();
    const QString fileTitle = fallbackNoteTitle(fileName);

    QStringList kept;
    bool fenced = false;
    for (const QString &line : text.split(u'\n')) {
        const QStringView trimmed = platform::trimmedSpacesAndTabs(line);
        if (trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~")) {
            fenced = !fenced;
            kept.append(line);
            continue;
        }
        // Links in fenced code are sample text and stay untouched.
        if (fenced) {
            kept.append(line);
            continue;
        }
        const QString rewritten = rewriteMarkdownLinks(line, note.imageLinks, note.skippedAttachments);
        // A line that was blank from the start is kept as a paragraph break; one that became
        // blank, such as a line with just an image, goes entirely.
        if (rewritten == line)
            kept.append(line);
        else if (!isBlank(rewritten))
            kept.append(rewritten);
    }
    auto [title, rest] = importedNoteTitle(kept, fileTitle);
    note.title = std::move(title);
    // Trimmed last, because removing the title line often leaves a blank line at the top.
    note.body = trimBlankLines(rest).join(u'\n');
    return note;
}

} // namespace pellum
