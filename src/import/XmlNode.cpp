/*
 * Parses XML bytes into a flat tree linked by indices and answers lookups on it. XmlParser goes
 * through the input once, keeps the open elements on a stack and fills an XmlTree. An XmlNode is a
 * shared pointer to that tree plus a node index, so a single node keeps the whole document in
 * memory. Names lose their namespace prefix while parsing, and lookups compare them in normalized
 * form. Document type declarations, too many elements and too deep nesting are refused with an
 * exception.
 */
#include "import/XmlNode.h"

#include "platform/AsciiDigits.h"
#include "platform/Utf8.h"

#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

namespace pellum {

const char *XmlException::what() const noexcept
{
    switch (error_) {
    case XmlError::malformed:
        return "malformed XML";
    case XmlError::doctype:
        return "XML document type declaration";
    case XmlError::tooLarge:
        return "XML too large";
    }
    return "XML error";
}

// Links are indices with -1 for none, so the vectors may reallocate while parsing. A node's
// attributes are one unbroken run in attrs, and its children are a chain through kids. For <a
// x="1"><b/>t</a>, node 0 is the parser's pseudo root, a is node 1 with one attribute at 0, and
// its chain is kids 1 (the element b) and 2 (the text).
struct XmlTree {
    struct Name {
        QByteArray bytes;
        QString text;
        QString nfc; // the same string as text when it is ASCII
    };
    struct Node {
        std::int32_t nameId;
        std::int32_t attrBegin;
        std::int32_t attrCount;
        std::int32_t firstKid = -1;
        std::int32_t lastKid = -1;
    };
    struct Attr {
        std::int32_t nameId;
        QString value;
    };
    // Exactly one of node and text is set in a stored record; next leads to the following sibling
    // in document order.
    struct KidRecord {
        std::int32_t next = -1;
        std::int32_t node = -1; // a child element, or
        std::int32_t text = -1; // a piece of character data
    };

    // A deque leaves its elements in place when it grows; the parser's intern table holds views
    // into the bytes stored here.
    std::deque<Name> names;
    std::vector<Node> nodes;
    std::vector<Attr> attrs;
    std::vector<KidRecord> kids;
    std::vector<QString> texts;
};

namespace {

bool isASCII(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// ASCII text is already in normal form C, so it skips the normalization. Otherwise an e followed
// by U+0301 becomes equal to the single character é.
QString comparableForm(QStringView text)
{
    return isASCII(text) ? text.toString() : text.toString().normalized(QString::NormalizationForm_C);
}

// Byte length of the whitespace character at p, or 0. The set: U+0009 to
// U+000D, U+0020, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000 and U+FEFF, by their UTF-8 sequences (U+0085 is not one).
inline int whitespaceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = *p;
    if (b == 0x20 || (b >= 0x09 && b <= 0x0D))
        return 1;
    // Bytes from 0x80 to 0xC1 do not begin a valid UTF-8 sequence, and the ASCII whitespace is
    // handled above, so ordinary characters leave here.
    if (b < 0xC2)
        return 0;
    const std::ptrdiff_t left = end - p;
    if (b == 0xC2)
        return left >= 2 && p[1] == 0xA0 ? 2 : 0;
    // The remaining candidates are three bytes long, so this one test covers the reads of p[1] and
    // p[2] below.
    if (left < 3)
        return 0;
    if (b == 0xE1)
        return p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;
    if (b == 0xE2) {
        // For example, E2 80 AF is U+202F and E2 80 A8 is U+2028.
        if (p[1] == 0x80)
            return (p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF ? 3 : 0;
        if (p[1] == 0x81)
            return p[2] == 0x9F ? 3 : 0;
        return 0;
    }
    if (b == 0xE3)
        return p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;
    if (b == 0xEF)
        return p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    return 0;
}

// Cuts at the first colon: "w:p" gives "p". Names that differ only in their prefix therefore
// become the same name.
std::string_view withoutPrefix(std::string_view name)
{
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Writes one code point as UTF-8 and expects at most 0x10FFFF and no surrogate, which the caller
// sees to. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void appendCodePoint(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

// References are replaced on the byte level and the result is decoded from UTF-8 once at the end.
// Each reference is consumed whole and its output is not scanned again, so "&amp;lt;" gives the
// text "&lt;" and not "<".
QString XmlNode::decodeEntities(QByteArrayView bytes)
{
    const char *data = bytes.data();
    const std::size_t n = std::size_t(bytes.size());
    // Text without "&" is decoded directly. This also returns for empty input before memchr could
    // see a null pointer.
    if (n == 0 || !std::memchr(data, '&', n))
        return platform::decodeUtf8(bytes);

    static constexpr std::pair<std::string_view, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

    std::string out;
    // Enough for the whole output, since a reference is longer than the bytes it turns into.
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const char *amp = static_cast<const char *>(std::memchr(data + i, '&', n - i));
        if (!amp) {
            out.append(data + i, n - i);
            break;
        }
        const std::size_t at = std::size_t(amp - data);
        out.append(data + i, at - i);
        const std::string_view rest(data + at, n - at);
        bool matched = false;
        for (const auto &[name, ch] : named) {
            if (rest.substr(0, name.size()) == name) {
                out.push_back(ch);
                i = at + name.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (rest.size() >= 2 && rest[1] == '#') {
            std::size_t j = at + 2;
            // Only a lowercase x marks hexadecimal. "&#X41;" finds no digit and stays as written.
            const bool hex = j < n && data[j] == 'x';
            if (hex)
                ++j;
            const std::size_t digitsStart = j;
            std::uint64_t value = 0;
            while (j < n) {
                const int d = hex ? platform::hexDigitValue(static_cast<unsigned char>(data[j]))
                                  : (data[j] >= '0' && data[j] <= '9' ? data[j] - '0' : -1);
                if (d < 0)
                    break;
                value = value * (hex ? 16 : 10) + std::uint64_t(d);
                // Capped so that a long run of digits cannot wrap around to a valid number. The
                // cap times 16 still fits in 64 bits and stays above 0x10FFFF.
                if (value > (std::uint64_t(1) << 32))
                    value = std::uint64_t(1) << 32;
                ++j;
            }
            // At least one digit and the semicolon are needed: "&#65;" gives "A", while "&#65"
            // stays as text.
            if (j > digitsStart && j < n && data[j] == ';') {
                // A surrogate becomes U+FFFD. Zero and values above 0x10FFFF add nothing, yet the
                // reference is still consumed.
                if (value >= 0xD800 && value <= 0xDFFF)
                    appendCodePoint(out, 0xFFFD);
                else if (value != 0 && value <= 0x10FFFF)
                    appendCodePoint(out, std::uint32_t(value));
                i = j + 1;
                continue;
            }
        }
        // Not a reference: the "&" stays and decoding goes on after it.
        out.push_back('&');
        // Only the "&" is passed over, so a reference right behind it is still found: "&&lt;"
        // gives "&<".
        i = at + 1;
    }
    return platform::decodeUtf8(QByteArrayView(out.data(), qsizetype(out.size())));
}

// Good for a single run(), which moves the tree into its result. The input must stay alive until
// then; the tree copies what it keeps.
class XmlParser {
public:
    XmlParser(QByteArrayView data, std::int64_t maxElements)
        : begin_(reinterpret_cast<const unsigned char *>(data.data()))
        , end_(begin_ + data.size())
        , maxElements_(maxElements)
        , tree_(std::make_shared<XmlTree>())
    {
        // A leading UTF-8 byte order mark is skipped so that it does not become text.
        if (data.size() >= 3 && begin_[0] == 0xEF && begin_[1] == 0xBB && begin_[2] == 0xBF)
            begin_ += 3;
    }

    XmlNode run()
    {
        // Node 0 is a nameless holder for everything at the top level. It stays at the bottom of
        // the stack, so addKid() always finds a parent there.
        const std::int32_t pseudoRoot = addNode(intern(""), 0, 0);
        stack_.push_back(pseudoRoot);
        const unsigned char *pos = begin_;
        while (pos < end_) {
            const auto *lt = static_cast<const unsigned char *>(std::memchr(pos, '<', std::size_t(end_ - pos)));
            if (!lt) {
                // After the last "<" only whitespace may follow.
                while (pos < end_) {
                    const int w = whitespaceLength(pos, end_);
                    if (w == 0)
                        throw XmlException(XmlError::malformed);
                    pos += w;
                }
                break;
            }
            if (lt != pos)
                addText(XmlNode::decodeEntities(view(pos, lt)));
            pos = markup(lt);
        }
        // More than the pseudo root on the stack means that an element was left open.
        if (stack_.size() != 1)
            throw XmlException(XmlError::malformed);
        // The first top-level element is the result. Text and any further elements beside it stay
        // in the tree but cannot be reached from the returned node.
        for (std::int32_t k = tree_->nodes[std::size_t(pseudoRoot)].firstKid; k >= 0;
             k = tree_->kids[std::size_t(k)].next) {
            // Copied out because the next step moves tree_ away.
            const auto node = tree_->kids[std::size_t(k)].node;
            if (node >= 0)
                return XmlNode(std::move(tree_), node);
        }
        throw XmlException(XmlError::malformed);
    }

private:
    static QByteArrayView view(const unsigned char *from, const unsigned char *to)
    {
        return QByteArrayView(reinterpret_cast<const char *>(from), to - from);
    }

    bool startsWith(const unsigned char *at, std::string_view text) const
    {
        return std::size_t(end_ - at) >= text.size() && std::memcmp(at, text.data(), text.size()) == 0;
    }

    // Returns the start of the match, so callers add the length of the terminator themselves. A
    // terminator that is not there makes the document malformed.
    const unsigned char *find(const unsigned char *from, std::string_view what) const
    {
        const void *hit = memmem(from, std::size_t(end_ - from), what.data(), what.size());
        if (!hit)
            throw XmlException(XmlError::malformed);
        return static_cast<const unsigned char *>(hit);
    }

    // Handles the markup starting at lt and returns the position after it.
    const unsigned char *markup(const unsigned char *lt)
    {
        // Comments and CDATA must be tested before the bare "<!", which they also begin with, or
        // they would be refused as a document type. The search starts behind the opening, so
        // "<!-->" does not close itself.
        if (startsWith(lt, "<!--"))
            return find(lt + 4, "-->") + 3;
        if (startsWith(lt, "<![CDATA[")) {
            const unsigned char *close = find(lt + 9, "]]>");
            // Decoded without references: "&amp;" inside CDATA stays five characters.
            addText(platform::decodeUtf8(view(lt + 9, close)));
            return close + 3;
        }
        if (startsWith(lt, "<?"))
            return find(lt + 2, "?>") + 2;
        // Refusing any other "<!" means that no entity definitions are read; decodeEntities()
        // needs only its five names and the numeric forms.
        if (startsWith(lt, "<!"))
            throw XmlException(XmlError::doctype);
        if (lt + 1 == end_)
            throw XmlException(XmlError::malformed);
        if (lt[1] == '/')
            return endTag(lt);
        return startTag(lt);
    }

    const unsigned char *endTag(const unsigned char *lt)
    {
        const auto *gt = static_cast<const unsigned char *>(std::memchr(lt + 1, '>', std::size_t(end_ - lt - 1)));
        // A stack of one holds just the pseudo root, so there is no element to close.
        if (!gt || stack_.size() == 1)
            throw XmlException(XmlError::malformed);
        const unsigned char *from = lt + 2;
        while (from < gt) {
            const int w = whitespaceLength(from, gt);
            if (w == 0)
                break;
            from += w;
        }
        // Ends up behind the last byte that is not whitespace, which trims the name on the right:
        // "</ a >" closes a. Stepping by single bytes is enough, as continuation bytes do not
        // count as whitespace.
        const unsigned char *to = from;
        for (const unsigned char *p = from; p < gt;) {
            const int w = whitespaceLength(p, gt);
            if (w > 0) {
                p += w;
            } else {
                ++p;
                to = p;
            }
        }
        const std::string_view name = withoutPrefix(
            std::string_view(reinterpret_cast<const char *>(from), std::size_t(to - from)));
        const auto &open = tree_->names[std::size_t(tree_->nodes[std::size_t(stack_.back())].nameId)];
        // Compares the raw bytes without prefixes, so "</x:p>" closes "<w:p>".
        if (name != std::string_view(open.bytes.constData(), std::size_t(open.bytes.size())))
            throw XmlException(XmlError::malformed);
        stack_.pop_back();
        return gt + 1;
    }

    const unsigned char *startTag(const unsigned char *lt)
    {
        const unsigned char *gt = lt + 1;
        unsigned char quote = 0;
        // A ">" inside quotes belongs to the value: <a t="1>0"> ends at its second ">".
        for (;; ++gt) {
            if (gt == end_)
                throw XmlException(XmlError::malformed);
            const unsigned char c = *gt;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        const bool empty = gt[-1] == '/';
        const unsigned char *contentEnd = empty ? gt - 1 : gt;
        // Refuses "<>", which has no room for a name.
        if (contentEnd <= lt + 1)
            throw XmlException(XmlError::malformed);
        const unsigned char *nameEnd = lt + 1;
        while (nameEnd < contentEnd && whitespaceLength(nameEnd, contentEnd) == 0)
            ++nameEnd;
        // Whitespace directly after "<" is malformed here, unlike in an end tag.
        if (nameEnd == lt + 1)
            throw XmlException(XmlError::malformed);
        // Counted before anything is stored, empty elements included. Exactly maxElements_
        // elements still pass.
        if (++elements_ > maxElements_)
            throw XmlException(XmlError::tooLarge);

        const std::int32_t nameId = intern(withoutPrefix(
            std::string_view(reinterpret_cast<const char *>(lt + 1), std::size_t(nameEnd - lt - 1))));
        // The run must be complete before addNode() records its length; nothing else adds to attrs
        // in between.
        const auto attrBegin = std::int32_t(tree_->attrs.size());
        readAttributes(nameEnd, contentEnd);
        const std::int32_t node = addNode(nameId, attrBegin, std::int32_t(tree_->attrs.size()) - attrBegin);
        addKid(XmlTree::KidRecord{-1, node, -1});
        if (!empty) {
            // The pseudo root counts in the stack, so 256 elements can be open at once and opening
            // one more is refused. An empty element is not pushed and may still sit one level
            // deeper.
            if (stack_.size() > 256)
                throw XmlException(XmlError::tooLarge);
            stack_.push_back(node);
        }
        return gt + 1;
    }

    // Forgiving: a part that does not form name="value" is skipped, not reported. In x=1 y="2" the
    // x and the 1 are passed over and only y is stored.
    void readAttributes(const unsigned char *p, const unsigned char *end)
    {
        auto skipWhitespace = [end](const unsigned char *at) {
            while (at < end) {
                const int w = whitespaceLength(at, end);
                if (w == 0)
                    break;
                at += w;
            }
            return at;
        };
        while (p < end) {
            if (const int w = whitespaceLength(p, end)) {
                p += w;
                continue;
            }
            if (*p == '=') {
                ++p;
                continue;
            }
            // This byte is neither whitespace nor "=", so the loop below moves p by at least one.
            // The skips that follow can therefore go back to the top without looping forever.
            const unsigned char *nameStart = p;
            while (p < end && *p != '=' && whitespaceLength(p, end) == 0)
                ++p;
            const unsigned char *nameEnd = p;
            const unsigned char *at = skipWhitespace(nameEnd);
            if (at >= end || *at != '=')
                continue;
            at = skipWhitespace(at + 1);
            if (at >= end || (*at != '"' && *at != '\''))
                continue;
            const auto *close = static_cast<const unsigned char *>(std::memchr(at + 1, *at, std::size_t(end - at - 1)));
            if (!close)
                continue;
            const std::int32_t nameId = intern(withoutPrefix(
                std::string_view(reinterpret_cast<const char *>(nameStart), std::size_t(nameEnd - nameStart))));
            // The value ends at the same kind of quote that opened it, so the other kind may stand
            // inside.
            tree_->attrs.push_back({nameId, XmlNode::decodeEntities(view(at + 1, close))});
            p = close + 1;
        }
    }

    // Gives equal bytes the same id, so each distinct name is decoded and normalized once however
    // often it occurs.
    std::int32_t intern(std::string_view bytes)
    {
        if (const auto it = internTable_.find(bytes); it != internTable_.end())
            return it->second;
        XmlTree::Name name;
        name.bytes = QByteArray(bytes.data(), qsizetype(bytes.size()));
        name.text = platform::decodeUtf8(name.bytes);
        name.nfc = comparableForm(name.text);
        tree_->names.push_back(std::move(name));
        const auto id = std::int32_t(tree_->names.size() - 1);
        // The key must view the stored copy and not the argument, so that it lasts as long as the
        // tree.
        const QByteArray &stored = tree_->names.back().bytes;
        internTable_.emplace(std::string_view(stored.constData(), std::size_t(stored.size())), id);
        return id;
    }

    std::int32_t addNode(std::int32_t nameId, std::int32_t attrBegin, std::int32_t attrCount)
    {
        tree_->nodes.push_back({nameId, attrBegin, attrCount});
        return std::int32_t(tree_->nodes.size() - 1);
    }

    // Pieces are not merged: character data next to a CDATA section gives two kids.
    void addText(QString text)
    {
        tree_->texts.push_back(std::move(text));
        addKid(XmlTree::KidRecord{-1, -1, std::int32_t(tree_->texts.size() - 1)});
    }

    // Appends to the element on top of the stack. lastKid spares a walk along the chain, and the
    // first kid has no predecessor to link from.
    void addKid(XmlTree::KidRecord kid)
    {
        tree_->kids.push_back(kid);
        const auto id = std::int32_t(tree_->kids.size() - 1);
        auto &parent = tree_->nodes[std::size_t(stack_.back())];
        if (parent.lastKid >= 0)
            tree_->kids[std::size_t(parent.lastKid)].next = id;
        else
            parent.firstKid = id;
        parent.lastKid = id;
    }

    const unsigned char *begin_;
    const unsigned char *end_;
    std::int64_t maxElements_;
    std::int64_t elements_ = 0;
    std::shared_ptr<XmlTree> tree_;
    std::vector<std::int32_t> stack_;
    std::unordered_map<std::string_view, std::int32_t> internTable_;
};

XmlNode XmlNode::parse(QByteArrayView data, std::int64_t maxElements)
{
    XmlParser parser(data, maxElements);
    return parser.run();
}

QString XmlNode::name() const
{
    return tree_->names[std::size_t(tree_->nodes[std::size_t(index_)].nameId)].text;
}

// Document order, with repeated names kept as separate entries, unlike attribute().
std::vector<std::pair<QString, QString>> XmlNode::attributes() const
{
    const auto &node = tree_->nodes[std::size_t(index_)];
    std::vector<std::pair<QString, QString>> out;
    out.reserve(std::size_t(node.attrCount));
    for (std::int32_t i = 0; i < node.attrCount; ++i) {
        const auto &attr = tree_->attrs[std::size_t(node.attrBegin + i)];
        out.emplace_back(tree_->names[std::size_t(attr.nameId)].text, attr.value);
    }
    return out;
}

std::vector<XmlNode::Kid> XmlNode::kids() const
{
    std::vector<Kid> out;
    for (std::int32_t k = tree_->nodes[std::size_t(index_)].firstKid; k >= 0; k = tree_->kids[std::size_t(k)].next) {
        const auto &kid = tree_->kids[std::size_t(k)];
        if (kid.node >= 0)
            out.push_back(Kid(XmlNode(tree_, kid.node)));
        else
            out.push_back(Kid(tree_->texts[std::size_t(kid.text)]));
    }
    return out;
}

// Looks at direct children only and returns the first match in document order.
std::optional<XmlNode> XmlNode::child(QStringView name) const
{
    const QString wanted = comparableForm(name);
    for (std::int32_t k = tree_->nodes[std::size_t(index_)].firstKid; k >= 0; k = tree_->kids[std::size_t(k)].next) {
        const auto &kid = tree_->kids[std::size_t(k)];
        if (kid.node >= 0 && tree_->names[std::size_t(tree_->nodes[std::size_t(kid.node)].nameId)].nfc == wanted)
            return XmlNode(tree_, kid.node);
    }
    return std::nullopt;
}

std::vector<XmlNode> XmlNode::childNodes() const
{
    std::vector<XmlNode> out;
    for (std::int32_t k = tree_->nodes[std::size_t(index_)].firstKid; k >= 0; k = tree_->kids[std::size_t(k)].next) {
        const auto &kid = tree_->kids[std::size_t(k)];
        if (kid.node >= 0)
            out.push_back(XmlNode(tree_, kid.node));
    }
    return out;
}

std::optional<QString> XmlNode::attribute(QStringView name) const
{
    const QString wanted = comparableForm(name);
    const auto &node = tree_->nodes[std::size_t(index_)];
    // Runs backwards so that the last of several equal names wins. As prefixes are gone, a:val="1"
    // b:val="2" holds val twice and gives "2".
    for (std::int32_t i = node.attrCount - 1; i >= 0; --i) {
        const auto &attr = tree_->attrs[std::size_t(node.attrBegin + i)];
        if (tree_->names[std::size_t(attr.nameId)].nfc == wanted)
            return attr.value;
    }
    return std::nullopt;
}

// Reads the val attribute of a child element: for <pPr><jc w:val="center"/></pPr>, asking pPr for
// jc gives "center". Only the first child of that name is tried, so a later one does not stand in
// when it lacks the attribute.
std::optional<QString> XmlNode::childValue(QStringView childName) const
{
    const auto found = child(childName);
    return found ? found->attribute(u"val") : std::nullopt;
}

} // namespace pellum
