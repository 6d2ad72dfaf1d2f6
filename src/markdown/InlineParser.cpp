/*
 * Parses inline Markdown into a tree of MDInline nodes and decides which addresses count as links
 * that may be opened. The constructor cuts the text into user-visible characters, and after that
 * all parsing works on indices into that array, with slice mapping them back to the string. parse
 * walks a range, asks a closing function or linkDestination where a construct ends, and calls
 * itself on the inside; what does not close stays as literal text. The link scan budget is shared
 * by all nested calls, whereas the failure flags belong to one call. The address checks at the end
 * do not depend on the parser.
 */
#include "markdown/InlineParser.h"

#include "markdown/TextCharacters.h"
#include "vault/PasswordSite.h"

namespace pellum {

MDInline MDInline::plain(QString text)
{
    MDInline n;
    n.kind = Kind::Text;
    n.text = std::move(text);
    return n;
}

MDInline MDInline::bold(QList<MDInline> children)
{
    MDInline n;
    n.kind = Kind::Bold;
    n.children = std::move(children);
    return n;
}

MDInline MDInline::italic(QList<MDInline> children)
{
    MDInline n;
    n.kind = Kind::Italic;
    n.children = std::move(children);
    return n;
}

MDInline MDInline::strike(QList<MDInline> children)
{
    MDInline n;
    n.kind = Kind::Strike;
    n.children = std::move(children);
    return n;
}

MDInline MDInline::code(QString text)
{
    MDInline n;
    n.kind = Kind::Code;
    n.text = std::move(text);
    return n;
}

MDInline MDInline::link(QList<MDInline> label, QString url)
{
    MDInline n;
    n.kind = Kind::Link;
    n.children = std::move(label);
    n.url = std::move(url);
    return n;
}

// Comparing children calls this operator again for each child, so whole trees are compared.
bool MDInline::operator==(const MDInline &other) const
{
    return kind == other.kind && text == other.text && url == other.url && children == other.children;
}

InlineParser::InlineParser(const QString &text)
    : m_text(text)
{
    const QStringView view(m_text);
    m_chars.reserve(static_cast<std::size_t>(view.size()));
    const auto bounds = text::characterBoundaries(view);
    // Each character lies between two neighbouring boundaries, so there is one fewer character
    // than boundaries. Writing the test as k + 1 also keeps an empty list from wrapping the
    // unsigned size.
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const qsizetype start = bounds[k];
        const qsizetype len = bounds[k + 1] - start;
        const char32_t first = text::codePointAt(view, start);
        // A character longer than its first scalar, such as a star with a combining accent, is
        // stored as kMulti. It then matches no delimiter in is(), though its class still comes
        // from the first scalar.
        const qsizetype firstLen = first > 0xFFFF ? 2 : 1;
        m_chars.push_back(Char { start, len == firstLen ? first : kMulti, text::characterClass(first) });
    }
    // A text of 100 characters gets 4496. The fixed part leaves short texts room for several
    // failed links.
    linkScanBudget = 4 * static_cast<qint64>(m_chars.size()) + 4096;
}

bool InlineParser::isWhite(qsizetype i) const
{
    return m_chars[static_cast<std::size_t>(i)].cls & text::WhiteSpace;
}

bool InlineParser::isLetterOrNumber(qsizetype i) const
{
    return m_chars[static_cast<std::size_t>(i)].cls & (text::Letter | text::Number);
}

// An index at or past size() stands for the end of the text, so a range may run up to size(). from
// must not be greater than to.
QStringView InlineParser::slice(qsizetype from, qsizetype to) const
{
    const qsizetype a = from < size() ? m_chars[static_cast<std::size_t>(from)].start : m_text.size();
    const qsizetype b = to < size() ? m_chars[static_cast<std::size_t>(to)].start : m_text.size();
    return QStringView(m_text).sliced(a, b - a);
}

std::optional<qsizetype> InlineParser::nextBacktick(qsizetype after, qsizetype to) const
{
    for (qsizetype j = after + 1; j < to; ++j) {
        if (is(j, u'`'))
            return j;
    }
    return std::nullopt;
}

namespace {

// Bits for the delimiters that found no partner in the current parse call. Inside the parser's
// methods the name Failed means the struct returned by linkDestination; this enum is used there
// through its enumerators alone.
enum Failed : unsigned {
    FailedBacktick = 1,
    FailedStar = 2,
    FailedDoubleStar = 4,
    FailedUnderscore = 8,
    FailedBracket = 16,
    FailedParen = 32,
    FailedTildes = 64,
};

} // namespace

QList<MDInline> InlineParser::parse(qsizetype from, qsizetype to, int depth)
{
    QList<MDInline> out;
    // At the limit the rest of the range becomes one text node with its backslashes and delimiters
    // still in it.
    if (depth >= 6) {
        if (from < to)
            out.append(MDInline::plain(slice(from, to).toString()));
        return out;
    }
    QString buffer;
    unsigned failed = 0;
    std::optional<qsizetype> closingBracket;
    // Must run before a finished construct is appended, or the literal text in front of it would
    // end up behind it.
    auto flush = [&] {
        if (!buffer.isEmpty()) {
            out.append(MDInline::plain(buffer));
            buffer.clear();
        }
    };
    auto appendChar = [&](qsizetype i) { buffer.append(slice(i, i + 1)); };

    qsizetype i = from;
    while (i < to) {
        const char32_t c = m_chars[static_cast<std::size_t>(i)].scalar;

        // Escape.
        if (c == u'\\' && i + 1 < to) {
            const char32_t next = m_chars[static_cast<std::size_t>(i + 1)].scalar;
            // The kMulti value is ruled out before the punctuation test, as it is no real scalar.
            // A backslash before anything but ASCII punctuation is kept as text.
            if (next != kMulti && text::isASCIIPunctuation(next)) {
                buffer.append(QChar(static_cast<char16_t>(next)));
                i += 2;
                continue;
            }
        }

        // Code span.
        if (c == u'`' && !(failed & FailedBacktick)) {
            const auto close = nextBacktick(i, to);
            if (!close) {
                failed |= FailedBacktick;
            } else if (*close != i + 1) {
                flush();
                out.append(MDInline::code(slice(i + 1, *close).toString()));
                i = *close + 1;
                continue;
            }
        }

        // Star emphasis.
        if (c == u'*') {
            // When "**" finds no end, one star is written as text and the next is tried as a
            // single one: "**a*" gives "*" and then an italic "a". This is why the two lengths
            // have separate failure bits.
            const bool isDouble = i + 1 < to && is(i + 1, u'*');
            const qsizetype len = isDouble ? 2 : 1;
            const unsigned flag = isDouble ? FailedDoubleStar : FailedStar;
            const qsizetype k = i + len;
            if (k < to && !isWhite(k) && !(failed & flag)) {
                if (const auto close = closingStar(isDouble, k, to)) {
                    flush();
                    auto children = parse(k, *close, depth + 1);
                    out.append(isDouble ? MDInline::bold(std::move(children)) : MDInline::italic(std::move(children)));
                    i = *close + len;
                    continue;
                }
                failed |= flag;
            }
        }

        // Strikethrough: exactly two tildes, text right after them.
        if (c == u'~' && i + 2 < to && is(i + 1, u'~') && !is(i + 2, u'~') && !isWhite(i + 2)
            && !(failed & FailedTildes) && (i == from || !is(i - 1, u'~'))) {
            if (const auto close = closingTildes(i + 2, to)) {
                flush();
                out.append(MDInline::strike(parse(i + 2, *close, depth + 1)));
                i = *close + 2;
                continue;
            }
            failed |= FailedTildes;
        }

        // Underscore emphasis.
        if (c == u'_' && i + 1 < to && !isWhite(i + 1) && !is(i + 1, u'_') && !(failed & FailedUnderscore)
            && (i == 0 || !isLetterOrNumber(i - 1))) {
            if (const auto close = closingUnderscore(i + 1, to)) {
                flush();
                out.append(MDInline::italic(parse(i + 1, *close, depth + 1)));
                i = *close + 1;
                continue;
            }
            failed |= FailedUnderscore;
        }

        // Link.
        if (c == u'[' && linkScanBudget > 0 && !(failed & (FailedParen | FailedBracket))) {
            std::optional<qsizetype> bracket;
            // A "[" before the bracket found last has that same bracket as its first unescaped
            // "]". Reusing it saves a new scan for each "[" in a text like "[[[[a]".
            if (closingBracket && i < *closingBracket) {
                bracket = closingBracket;
            } else {
                for (qsizetype j = i + 1; j < to; ++j) {
                    if (is(j, u'\\')) {
                        ++j;
                        continue;
                    }
                    if (is(j, u']')) {
                        bracket = j;
                        break;
                    }
                }
            }
            if (!bracket) {
                failed |= FailedBracket;
                closingBracket.reset();
            } else {
                closingBracket = bracket;
                const qsizetype b = *bracket;
                // The label must not be empty, and "(" must follow the "]" directly.
                if (b > i + 1 && b + 1 < to && is(b + 1, u'(')) {
                    auto dest = linkDestination(b + 2, to);
                    if (auto *found = std::get_if<Found>(&dest)) {
                        flush();
                        auto label = parse(i + 1, b, depth + 1);
                        out.append(MDInline::link(std::move(label), std::move(found->address)));
                        i = found->next;
                        continue;
                    }
                    // A failed destination costs the characters it scanned. One that ran to the
                    // end of the range instead stops further link attempts in this call. Once the
                    // budget is used up, "[" is plain text in nested calls as well.
                    if (const auto *miss = std::get_if<Failed>(&dest))
                        linkScanBudget -= miss->scanned;
                    else
                        failed |= FailedParen;
                }
            }
        }

        appendChar(i);
        ++i;
    }
    flush();
    return out;
}

// After a backslash j moves two places whatever the next character is, so it can end at to + 1.
// Callers must therefore test j < to before reading again, as their loops do.
bool InlineParser::skipEscapeOrCodeSpan(qsizetype &j, qsizetype to) const
{
    if (is(j, u'\\')) {
        j += 2;
        return true;
    }
    if (is(j, u'`')) {
        const auto close = nextBacktick(j, to);
        j = close ? *close + 1 : j + 1;
        return true;
    }
    return false;
}

std::optional<qsizetype> InlineParser::closingStar(bool isDouble, qsizetype from, qsizetype to) const
{
    qsizetype j = from;
    while (j < to) {
        if (skipEscapeOrCodeSpan(j, to))
            continue;
        if (is(j, u'*')) {
            const bool nextStar = j + 1 < to && is(j + 1, u'*');
            if (isDouble) {
                if (nextStar) {
                    // With three stars after text the search moves one place, so that the last two
                    // close. In "**a *b***" the run starts at 6 and the result is 7, which leaves
                    // "a *b*" inside. Stars after white space cannot close and are passed as a
                    // pair.
                    const bool afterText = j > from && !isWhite(j - 1);
                    if (afterText && (j + 2 >= to || !is(j + 2, u'*')))
                        return j;
                    j += afterText ? 1 : 2;
                    continue;
                }
                ++j;
                continue;
            }
            // Double stars are passed as a pair so that strong text inside emphasis does not end
            // it: "*a **b** c*" closes at its last star.
            if (nextStar) {
                j += 2;
                continue;
            }
            if (j > from && !isWhite(j - 1))
                return j;
            ++j;
            continue;
        }
        ++j;
    }
    return std::nullopt;
}

std::optional<qsizetype> InlineParser::closingUnderscore(qsizetype from, qsizetype to) const
{
    qsizetype j = from;
    while (j < to) {
        if (skipEscapeOrCodeSpan(j, to))
            continue;
        // The character after is looked up in the whole text, not just the range. In "_a_b_" the
        // middle underscore is followed by a letter, so the last one closes.
        if (is(j, u'_') && j > from && !isWhite(j - 1) && (j + 1 >= size() || !isLetterOrNumber(j + 1)))
            return j;
        ++j;
    }
    return std::nullopt;
}

std::optional<qsizetype> InlineParser::closingTildes(qsizetype from, qsizetype to) const
{
    qsizetype j = from;
    while (j < to) {
        if (skipEscapeOrCodeSpan(j, to))
            continue;
        if (is(j, u'~')) {
            qsizetype end = j;
            while (end < to && is(end, u'~'))
                ++end;
            // Reading j - 1 is within bounds because parse calls this only when the character at
            // from is no tilde, so a run found here starts after from.
            if (end - j == 2 && !isWhite(j - 1))
                return j;
            j = end;
            continue;
        }
        ++j;
    }
    return std::nullopt;
}

// Reads an address from just after the "(". Found carries the index after the closing ")", Failed
// the distance scanned for the budget, and Unterminated means the range ended first.
InlineParser::Destination InlineParser::linkDestination(qsizetype start, qsizetype end) const
{
    if (start >= end)
        return Unterminated {};
    QString address;
    // In angle brackets, parentheses need not balance and a backslash is an ordinary character.
    // The ">" must be followed at once by ")", and the address must not be empty.
    if (is(start, u'<')) {
        for (qsizetype m = start + 1; m < end; ++m) {
            if (isWhite(m) || is(m, u'<'))
                return Failed { m - start };
            if (is(m, u'>')) {
                if (m + 1 < end && is(m + 1, u')') && !address.isEmpty())
                    return Found { address, m + 2 };
                return Failed { m - start };
            }
            address.append(slice(m, m + 1));
        }
        return Failed { end - start };
    }
    int parens = 0;
    for (qsizetype m = start; m < end; ++m) {
        if (isWhite(m))
            return Failed { m - start };
        // The backslash is dropped and the next character taken as it is, so "\)" neither closes
        // the link nor changes the count of open parentheses.
        if (is(m, u'\\') && m + 1 < end) {
            address.append(slice(m + 1, m + 2));
            ++m;
            continue;
        }
        if (is(m, u'(')) {
            ++parens;
        } else if (is(m, u')')) {
            // A ")" ends the address only when no "(" is open: "a(b)c)" yields "a(b)c", since the
            // first ")" merely brings parens from 1 back to 0.
            if (parens == 0) {
                if (address.isEmpty())
                    return Failed { m - start };
                return Found { address, m + 1 };
            }
            --parens;
        }
        address.append(slice(m, m + 1));
    }
    return Unterminated {};
}

QString inlinePlainText(const QList<MDInline> &nodes)
{
    QString out;
    for (const auto &node : nodes) {
        switch (node.kind) {
        case MDInline::Kind::Text:
        case MDInline::Kind::Code:
            out += node.text;
            break;
        case MDInline::Kind::Bold:
        case MDInline::Kind::Italic:
        case MDInline::Kind::Strike:
            out += inlinePlainText(node.children);
            break;
        case MDInline::Kind::Link:
            out += inlinePlainText(node.children);
            out += u" (";
            out += node.url;
            out += u')';
            break;
        }
    }
    return out;
}

bool containsWhitespaceOrControl(const QString &textValue)
{
    const QStringView view(textValue);
    for (qsizetype i = 0; i < view.size(); ++i) {
        const char32_t c = text::codePointAt(view, i);
        // A scalar above U+FFFF takes two code units, so the second is skipped and not read as a
        // character of its own.
        if (c > 0xFFFF)
            ++i;
        if (text::characterClass(c) & (text::WhiteSpace | text::Control))
            return true;
    }
    return false;
}

bool isAllowedLink(const QString &address)
{
    const qsizetype colon = address.indexOf(u':');
    // An address without a colon, such as a relative path, is refused, and so is a bare "mailto:".
    if (colon < 0 || colon + 1 >= address.size())
        return false;
    if (containsWhitespaceOrControl(address))
        return false;
    const QString scheme = text::asciiLowercased(QStringView(address).first(colon));
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

std::optional<QUrl> websiteURL(const QString &website)
{
    const QString trimmed = text::trimmedWhiteSpace(QStringView(website)).toString();
    const auto parsed = PasswordSite::parseAddress(trimmed);
    if (!parsed || (parsed->scheme != u"http" && parsed->scheme != u"https"))
        return std::nullopt;
    // The lowered copy serves the prefix test alone. The URL is built from trimmed, because upper
    // and lower case can matter in a path.
    const QString lower = text::asciiLowercased(trimmed);
    const QString address = lower.startsWith(u"http://") || lower.startsWith(u"https://")
        ? trimmed
        : QStringLiteral("https://") + trimmed;
    if (!isAllowedLink(address))
        return std::nullopt;
    // Strict mode makes a malformed address invalid where the tolerant mode would try to repair
    // it.
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace pellum
