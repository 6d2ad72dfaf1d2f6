#pragma once

// The inline Markdown of one block's text: plain text, strong emphasis,
// emphasis, strikethrough ("~~"), code spans and links; and the rules that decide which link
// addresses may be opened.

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace pellum {

struct MDInline {
    enum class Kind { Text, Bold, Italic, Code, Link, Strike };

    Kind kind = Kind::Text;
    QString text; // Text and Code: the string
    QString url; // Link: the address
    QList<MDInline> children; // Bold, Italic and Strike: the children; Link: the label

    static MDInline plain(QString text);
    static MDInline bold(QList<MDInline> children);
    static MDInline italic(QList<MDInline> children);
    static MDInline strike(QList<MDInline> children);
    static MDInline code(QString text);
    static MDInline link(QList<MDInline> label, QString url);

    bool operator==(const MDInline &other) const;
};

// One parser serves one text: create it, call parse(0, size(), 0) once, drop
// it. Bounded on every input: nesting stops at depth 6, a delimiter that once
// failed to close in a range is not searched for again there, and the
// characters scanned in vain for link destinations are charged against a
// budget of 4 × the text's length + 4096.
class InlineParser {
public:
    explicit InlineParser(const QString &text);

    // Number of characters of the text.
    qsizetype size() const { return static_cast<qsizetype>(m_chars.size()); }

    QList<MDInline> parse(qsizetype from, qsizetype to, int depth);

    // The index of the closing "*" or "**" run between from and to.
    // Steps j past an escaped character or a code span (a lone backtick: one
    // character); false when j is at neither. Emphasis never closes inside them.
    bool skipEscapeOrCodeSpan(qsizetype &j, qsizetype to) const;
    std::optional<qsizetype> closingStar(bool isDouble, qsizetype from, qsizetype to) const;
    std::optional<qsizetype> closingUnderscore(qsizetype from, qsizetype to) const;
    // The index of the closing "~~" between from and to: after text, not
    // part of a longer run of tildes.
    std::optional<qsizetype> closingTildes(qsizetype from, qsizetype to) const;

    struct Found {
        QString address;
        qsizetype next; // the index after the ")"
    };
    struct Failed {
        qsizetype scanned;
    };
    struct Unterminated { };
    using Destination = std::variant<Found, Failed, Unterminated>;

    qint64 linkScanBudget = 0;

private:
    friend struct MarkdownTestAccess;

    Destination linkDestination(qsizetype start, qsizetype end) const;

    struct Char {
        qsizetype start; // code-unit offset in the text
        char32_t scalar; // the character's scalar when it is exactly one, else kMulti
        std::uint8_t cls; // text::CharacterClass bits of its first scalar
    };
    static constexpr char32_t kMulti = 0xFFFFFFFF;

    bool is(qsizetype i, char16_t c) const { return m_chars[static_cast<std::size_t>(i)].scalar == c; }
    bool isWhite(qsizetype i) const;
    bool isLetterOrNumber(qsizetype i) const;
    QStringView slice(qsizetype from, qsizetype to) const;
    std::optional<qsizetype> nextBacktick(qsizetype after, qsizetype to) const;

    QString m_text;
    std::vector<Char> m_chars;
};

// The nodes' texts concatenated: links give their label's text, " (", the
// address and ")".
QString inlinePlainText(const QList<MDInline> &nodes);

// Any scalar with the White_Space property or of general category Control.
bool containsWhitespaceOrControl(const QString &text);

// Only "http", "https" and "mailto" addresses (scheme in any case) with
// something after the ":" and no white space or control character anywhere.
bool isAllowedLink(const QString &address);

// The address to open for a password entry's website text, or nothing.
std::optional<QUrl> websiteURL(const QString &website);

} // namespace pellum
