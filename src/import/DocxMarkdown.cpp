/*
 * Turns the XML inside a Word archive into a Markdown body, a title and a list of picture paths.
 * open checks the bytes and yields the archive. convert loads relationships, styles, numbering and
 * notes into one Doc, then collectBlocks walks the body, sending paragraphs through segments to
 * Markdown and tables through padded rows. Doc is shared by the whole walk and holds list
 * counters, notes referred to, pictures and a running byte count, so elements must be visited once
 * and in document order. The notes are written after the body, because the body's references
 * decide which notes appear and under what number.
 */
#include "import/DocxMarkdown.h"

#include "markdown/ExtractedText.h"

#include <unicode/uchar.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <utility>

namespace pellum {

const char *DocxException::what() const noexcept
{
    return error_ == DocxError::locked ? "locked Word document" : "unreadable Word document";
}

namespace {

// Gives 0 for empty text and a lone surrogate as itself. scalarLength answers 1 for both, so loops
// that step by it always move forward, even over broken UTF-16.
char32_t firstScalar(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const char16_t u = text[0].unicode();
    if (QChar::isHighSurrogate(u) && text.size() > 1 && QChar::isLowSurrogate(text[1].unicode()))
        return QChar::surrogateToUcs4(u, text[1].unicode());
    return u;
}

qsizetype scalarLength(char32_t c)
{
    return c >= 0x10000 ? 2 : 1;
}

// Counts the bytes without encoding the text, for the checks against bodyLimit. U+0061, U+015F and
// U+20AC together give 1 + 2 + 3 = 6. A surrogate pair gives 4 and its second half is stepped
// over; a lone surrogate counts 3.
std::int64_t utf8Length(QStringView text)
{
    std::int64_t n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            n += 1;
        else if (u < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

// The text of value as digits of the base, with an optional sign first; it
// must fit a signed 64-bit integer.
std::optional<double> parsePrefixedInteger(std::string_view digits, int base)
{
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    // from_chars takes no sign for an unsigned type, so a second sign after the one removed above
    // is refused. Comparing end with the end of the digits refuses trailing characters, as in "1F"
    // read with base 8.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    constexpr std::uint64_t maxPositive = 9'223'372'036'854'775'807ull;
    if (negative ? magnitude > maxPositive + 1 : magnitude > maxPositive)
        return std::nullopt;
    // The magnitude 2^63 exists only as a negative signed number. It cannot pass through int64_t
    // and be negated afterwards, so it is returned as a literal.
    if (negative)
        return magnitude == maxPositive + 1 ? -9'223'372'036'854'775'808.0 : -double(std::int64_t(magnitude));
    return double(std::int64_t(magnitude));
}

// Decides what counts as a decimal before from_chars sees it, as from_chars would also take words
// such as "inf" and "nan". "-.5", "7" and "1e3" pass; "5.", ".", "1e" and "1 2" do not.
bool isDecimalPattern(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t fraction = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++fraction;
        }
        // A point needs a digit after it but none before it, so ".5" is a number and "5." is not.
        if (fraction == 0)
            return false;
        digits += fraction;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++exponent;
        }
        if (exponent == 0)
            return false;
    }
    return i == s.size();
}

// The nearest double of a text that isDecimalPattern accepted.
double nearestDouble(const std::string &s)
{
    const char *from = s.data();
    const char *to = s.data() + s.size();
    const bool negative = *from == '-';
    // from_chars refuses a leading plus sign, so either sign is stepped over here and a minus is
    // put back on the result. Rounding to the nearest double is symmetric, so this loses nothing.
    if (*from == '+' || *from == '-')
        ++from;
    double value = 0;
    const auto [end, error] = std::from_chars(from, to, value, std::chars_format::general);
    // from_chars leaves value untouched when the number is out of range, so the 0 still in it
    // cannot tell "1e999" from "1e-999".
    if (error == std::errc::result_out_of_range) {
        // Overflow or underflow: the C locale's strtod rounds it to
        // infinity or zero, which is the nearest double.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        value = strtod_l(from, nullptr, cLocale);
    } else if (error != std::errc() || end != to) {
        return std::nan("");
    }
    return negative ? -value : value;
}

bool isOneOf(QStringView name, std::initializer_list<const char16_t *> names)
{
    for (const char16_t *candidate : names) {
        if (name == QStringView(candidate))
            return true;
    }
    return false;
}

// Follows one child per step and gives nothing as soon as the start or a step is absent. Callers
// can therefore pass optional properties straight in without testing them first.
std::optional<XmlNode> childPath(const std::optional<XmlNode> &from, std::initializer_list<const char16_t *> path)
{
    std::optional<XmlNode> at = from;
    for (const char16_t *step : path) {
        if (!at)
            return std::nullopt;
        at = at->child(QStringView(step));
    }
    return at;
}

// Gives nothing both for an absent element and for an element without "val". Where a bare element
// carries meaning, as with on/off properties, parseOnOffAttribute has to be used instead.
std::optional<QString> valueAt(const std::optional<XmlNode> &from, std::initializer_list<const char16_t *> path)
{
    const auto node = childPath(from, path);
    return node ? node->attribute(u"val") : std::nullopt;
}

// Joins only the text directly inside the element; text within nested elements is not taken.
QString textOfKids(const XmlNode &element)
{
    QString text;
    for (const auto &kid : element.kids()) {
        if (kid.isText())
            text += kid.text();
    }
    return text;
}

} // namespace

// Empty text is 0 and anything that is no number is NaN, never an error, so callers must keep NaN
// out of map keys and range tests. "0x1F" gives 31, "0b101" gives 5, "007" gives 7 and "12px"
// gives NaN.
double parseXmlNumber(QStringView text)
{
    const QString trimmed = text::trimmedGaps(text);
    if (trimmed.isEmpty())
        return 0;
    for (QChar c : trimmed) {
        if (c.unicode() >= 0x80)
            return std::nan("");
    }
    const std::string s = trimmed.toStdString();
    if (s.size() >= 2 && s[0] == '0') {
        // Setting bit 0x20 folds X, O and B to lower case and leaves digits as they are, so "07"
        // finds no base and goes on to the decimal rules. The sign of a prefixed number stands
        // after the prefix: "0x-10" is -16, while "-0x10" is NaN.
        const char kind = char(s[1] | 0x20);
        const int base = kind == 'x' ? 16 : kind == 'o' ? 8 : kind == 'b' ? 2 : 0;
        if (base != 0) {
            const auto value = parsePrefixedInteger(std::string_view(s).substr(2), base);
            return value ? *value : std::nan("");
        }
    }
    if (s == "Infinity" || s == "+Infinity")
        return INFINITY;
    if (s == "-Infinity")
        return -INFINITY;
    if (!isDecimalPattern(s))
        return std::nan("");
    return nearestDouble(s);
}

// Has three answers: nothing when the element is absent, so that a style may decide; true when it
// stands there without a value; false only for "0", "false" or "off". Reading nothing as false
// would stop styles from passing on bold or italic.
std::optional<bool> parseOnOffAttribute(const std::optional<XmlNode> &element)
{
    if (!element)
        return std::nullopt;
    const auto value = element->attribute(u"val");
    if (!value)
        return true;
    return !(*value == u"0" || *value == u"false" || *value == u"off");
}

QString formatListNumber(double number)
{
    if (std::isnan(number))
        return QStringLiteral("NaN");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (number == 0)
        return QStringLiteral("0");
    char buffer[64];
    // The shortest form that plain to_chars picks would turn 100000 into "1e+05", which is no list
    // number. Whole numbers below 1e21 are therefore written in fixed notation, at most 21 digits
    // and a sign, which fits the buffer.
    if (std::trunc(number) == number && std::fabs(number) < 1e21) {
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 0);
        if (error == std::errc())
            return QString::fromLatin1(buffer, end - buffer);
    }
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString();
}

// Changes only A to Z and keeps the length, independent of locale. Other letters stay as they are,
// so "Başlık 1" becomes "başlık 1", the spelling the style name tests compare with.
QString asciiLowercased(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
    return out;
}

// Compares code units without normalizing, so a composed and a decomposed form of the same letter
// differ.
bool scalarsEqual(QStringView a, QStringView b)
{
    return a == b;
}

// These characters would end or break the bare link target that segmentsMarkdown writes between
// parentheses.
bool containsSpaceOrAngleBracket(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = firstScalar(text.mid(i));
        if (c == U'<' || c == U'>' || text::isSpaceScalar(c))
            return true;
        i += scalarLength(c);
    }
    return false;
}

// Gives the target back in its own case; only the scheme test uses the lower-cased copy, so
// "HTTPS:" passes too. When it gives nothing the link's text is still written, just without a
// link. Parentheses are allowed here because segmentsMarkdown encodes them.
std::optional<QString> isAllowedLinkTarget(const std::optional<QString> &target)
{
    if (!target || target->isEmpty())
        return std::nullopt;
    const QString lower = asciiLowercased(*target);
    const bool scheme = lower.startsWith(u"http:") || lower.startsWith(u"https:") || lower.startsWith(u"mailto:");
    if (!scheme || containsSpaceOrAngleBracket(*target))
        return std::nullopt;
    return target;
}

// ---- Styles and numbering ----

DocxMarkdown::StyleTable DocxMarkdown::parseStyles(const std::optional<XmlNode> &root)
{
    StyleTable table;
    if (!root)
        return table;
    for (const XmlNode &node : root->childNodes()) {
        if (node.name() != u"style")
            continue;
        const auto id = node.attribute(u"styleId");
        // The id is the only way a paragraph, a run or another style refers to a style, so one
        // without it could never be looked up.
        if (!id || id->isEmpty())
            continue;
        Style style;
        // Lower-cased once here, so every later test of a style name compares with lower-case
        // spellings.
        style.name = asciiLowercased(node.childValue(u"name").value_or(QString()));
        style.basedOn = node.childValue(u"basedOn");
        if (const auto outline = valueAt(node, {u"pPr", u"outlineLvl"}))
            style.outline = parseXmlNumber(*outline);
        // The list id stays text because it is a key into the numbering tables, while the level is
        // a number that is compared and used for indentation.
        style.numId = valueAt(node, {u"pPr", u"numPr", u"numId"});
        if (const auto ilvl = valueAt(node, {u"pPr", u"numPr", u"ilvl"}))
            style.ilvl = parseXmlNumber(*ilvl);
        // Kept as three states: a style that switches bold off explicitly must stop the search
        // through its base styles, which a plain false could not express.
        style.bold = parseOnOffAttribute(childPath(node, {u"rPr", u"b"}));
        style.italic = parseOnOffAttribute(childPath(node, {u"rPr", u"i"}));
        table.insert(*id, style);
    }
    return table;
}

namespace {

// The level an element of the numbering part is about, NaN without one.
double levelKey(const XmlNode &element)
{
    const auto ilvl = element.attribute(u"ilvl");
    return ilvl ? parseXmlNumber(*ilvl) : std::nan("");
}

// A level that names no format or no start keeps the defaults of Level.
DocxMarkdown::Level levelOf(const XmlNode &lvl)
{
    DocxMarkdown::Level level;
    if (const auto format = lvl.childValue(u"numFmt"))
        level.format = *format;
    if (const auto start = lvl.childValue(u"start"))
        level.start = parseXmlNumber(*start);
    return level;
}

} // namespace

// Builds three tables by numId: the level formats, the abstract list it belongs to and the
// restarts it asks for. The counters are not touched here; listMarker fills them during the walk.
DocxMarkdown::Numbering DocxMarkdown::parseNumbering(const std::optional<XmlNode> &root)
{
    Numbering numbering;
    if (!root)
        return numbering;
    const std::vector<XmlNode> children = root->childNodes();
    QHash<QString, LevelMap> abstract;
    // The abstract lists are gathered in a pass of their own, so a num finds its list wherever the
    // two stand in the part.
    for (const XmlNode &node : children) {
        if (node.name() != u"abstractNum")
            continue;
        const auto id = node.attribute(u"abstractNumId");
        if (!id)
            continue;
        LevelMap levels;
        for (const XmlNode &lvl : node.childNodes()) {
            if (lvl.name() != u"lvl")
                continue;
            const double key = levelKey(lvl);
            if (std::isnan(key))
                continue; // never found, so never kept
            levels[key] = levelOf(lvl);
        }
        abstract.insert(*id, std::move(levels));
    }
    for (const XmlNode &node : children) {
        if (node.name() != u"num")
            continue;
        const auto id = node.attribute(u"numId");
        if (!id)
            continue;
        const QString abstractID = node.childValue(u"abstractNumId").value_or(QString());
        const auto found = abstract.constFind(abstractID);
        // A num without a known abstract list is left out. listMarker then finds no formats for
        // it, and its paragraphs are written without a marker.
        if (found == abstract.constEnd())
            continue;
        // A copy for this num, so that its overrides do not change the other nums built on the
        // same abstract list.
        LevelMap levels = *found;
        std::map<double, double> restarts;
        for (const XmlNode &entry : node.childNodes()) {
            if (entry.name() != u"lvlOverride")
                continue;
            const double key = levelKey(entry);
            // NaN is neither less nor greater than any key, so an ordered map would take it as
            // equal to a level already there and overwrite that one.
            if (std::isnan(key))
                continue;
            if (const auto start = entry.childValue(u"startOverride"))
                restarts[key] = parseXmlNumber(*start);
            // An overriding level replaces the whole level rather than merging with it; what it
            // does not state falls back to the defaults of Level, not to the abstract list.
            if (const auto lvl = entry.child(u"lvl"))
                levels[key] = levelOf(*lvl);
        }
        numbering.formats.insert(*id, std::move(levels));
        // Several nums can point to the same abstract list. listMarker counts by this id, which
        // lets one num continue the numbers of another.
        numbering.lists.insert(*id, abstractID);
        if (!restarts.empty())
            numbering.restarts.insert(*id, std::move(restarts));
    }
    return numbering;
}

// The style nearest to the text that states the property wins, and an unknown id ends the search
// with an empty value. At most 16 styles are looked at, which also ends a chain whose basedOn
// leads back to itself.
DocxMarkdown::StyleValue DocxMarkdown::findInStyleChain(const std::optional<QString> &styleID,
    const StyleTable &styles, StyleProperty property)
{
    std::optional<QString> id = styleID;
    for (int looks = 0; looks < 16 && id; ++looks) {
        const auto found = styles.constFind(*id);
        if (found == styles.constEnd())
            return {};
        const Style &style = *found;
        switch (property) {
        case StyleProperty::outline:
            if (style.outline)
                return *style.outline;
            break;
        case StyleProperty::numId:
            if (style.numId)
                return *style.numId;
            break;
        case StyleProperty::bold:
            if (style.bold)
                return *style.bold;
            break;
        case StyleProperty::italic:
            if (style.italic)
                return *style.italic;
            break;
        }
        id = style.basedOn;
    }
    return {};
}

// Takes the level from the first style that names a list, even when that style gives no level,
// because list and level belong together. If a style has only ilvl 2 and its base has only numId
// 5, the answer is nothing and the caller stays at level 0.
std::optional<double> DocxMarkdown::ilvlInStyleChain(const std::optional<QString> &styleID, const StyleTable &styles)
{
    std::optional<QString> id = styleID;
    for (int looks = 0; looks < 16 && id; ++looks) {
        const auto found = styles.constFind(*id);
        if (found == styles.constEnd())
            return std::nullopt;
        if (found->numId)
            return found->ilvl;
        id = found->basedOn;
    }
    return std::nullopt;
}

// Gives the indent and marker for one list paragraph and moves the list's counter on, so it must
// be called once per paragraph, in document order. With decimal levels starting at 1, items at
// levels 0, 1, 1, 0 get "1. ", "    1. ", "    2. " and "2. ".
std::optional<QString> DocxMarkdown::listMarker(double ilvl, Numbering &numbering, const QString &numID)
{
    if (std::isnan(ilvl))
        return std::nullopt;
    const auto levels = numbering.formats.constFind(numID);
    if (levels == numbering.formats.constEnd())
        return std::nullopt;
    const auto level = levels->find(ilvl);
    if (level == levels->end() || level->second.format == u"none")
        return std::nullopt;

    // Deeper levels are indented like level 8, so the indent is at most 32 spaces. A level of -1
    // or lower would make the number of spaces negative and is refused.
    const double depth = ilvl > 8 ? 8 : std::trunc(ilvl);
    if (depth < 0)
        throw DocxException(DocxError::unreadable);
    // A nested item stands four spaces further in per level, as a note's
    // Markdown nests a list under an item.
    const QString indent(qsizetype(depth) * 4, QLatin1Char(' '));
    // A bullet returns before the counters are reached, so bullets between numbered items do not
    // disturb the numbers.
    if (level->second.format == u"bullet")
        return indent + QStringLiteral("- ");

    // The counters need a whole level no greater than 4294967294; infinity is refused by the same
    // test. Bullets do not come this far, so a fractional level is accepted for them and truncated
    // for the indent.
    if (std::trunc(ilvl) != ilvl || ilvl + 1 > 4'294'967'295.0)
        throw DocxException(DocxError::unreadable);
    // Nums of one abstract list share their counters: after two items of one num, the first item
    // of another num on that list is 3, unless it has a restart.
    auto &counters = numbering.counters[numbering.lists.value(numID, numID)];
    std::optional<double> restart;
    if (const auto restarts = numbering.restarts.constFind(numID); restarts != numbering.restarts.constEnd()) {
        const auto found = restarts->find(ilvl);
        // The insert succeeds only the first time this num and level meet, so a restart applies
        // once. A startOverride of 1 gives 1 for the first item, and the next one counts on to 2
        // instead of restarting again.
        if (found != restarts->end() && numbering.restarted.insert({ numID, ilvl }).second)
            restart = found->second;
    }
    const auto current = counters.find(ilvl);
    // In order of weight: a restart due now, the number after the last one at this level, or the
    // level's own start when nothing has been counted yet.
    const double value = restart ? *restart : current != counters.end() ? current->second + 1 : level->second.start;
    counters[ilvl] = value;
    // An item ends the lists nested below the one before it. Dropping the deeper counters makes
    // the next nested list begin at its start again rather than continue.
    counters.erase(counters.upper_bound(ilvl), counters.end());
    return indent + formatListNumber(value) + QStringLiteral(". ");
}

// Gives the level counted from zero, as outlineLvl does: "heading 1" is 0 and "heading 9" is 8.
// Exactly one digit may follow, so "heading 10" is none. The name must already be lower-cased.
std::optional<double> DocxMarkdown::headingLevelFromStyleName(QStringView name)
{
    for (QStringView prefix : {QStringView(u"heading "), QStringView(u"başlık ")}) {
        if (name.size() == prefix.size() + 1 && name.startsWith(prefix)) {
            const char16_t digit = name.back().unicode();
            if (digit >= u'1' && digit <= u'9')
                return double(digit - u'1');
        }
    }
    return std::nullopt;
}

// ---- Runs, links, pictures ----

void DocxMarkdown::collectSegments(Doc &doc, const XmlNode &element, const std::optional<QString> &link,
    Segments &segments)
{
    for (const XmlNode &child : element.childNodes()) {
        const QString name = child.name();
        // Deleted and moved-away text is left out, while "ins" falls through to the last branch,
        // so the text reads as if the tracked changes were accepted.
        if (isOneOf(name, {u"del", u"moveFrom", u"pPr", u"sdtPr", u"sdtEndPr", u"instrText"}))
            continue;
        // A hyperlink sets the link for everything inside it, replacing an outer one. When its
        // relationship is unknown, internal or has a refused target, inner stays empty and the
        // text is kept as plain text.
        if (name == u"hyperlink") {
            std::optional<QString> inner;
            if (const auto id = child.attribute(u"id"); id && !doc.rels.isEmpty()) {
                const auto rel = doc.rels.constFind(*id);
                if (rel != doc.rels.constEnd() && rel->external)
                    inner = isAllowedLinkTarget(rel->target);
            }
            collectSegments(doc, child, inner, segments);
        } else if (name == u"r") {
            readRun(doc, child, link, segments);
        } else {
            // Any other wrapper is transparent: its runs are read in place and keep the link they
            // stand in.
            collectSegments(doc, child, link, segments);
        }
    }
}

// Each child that holds text becomes a segment of its own with the run's formatting. Spacing and
// neighbours with equal formatting are left to normalizeSegments, since code lines need the text
// untouched.
void DocxMarkdown::readRun(Doc &doc, const XmlNode &run, const std::optional<QString> &link, Segments &segments)
{
    const auto properties = run.child(u"rPr");
    const std::optional<QString> characterStyle = valueAt(properties, {u"rStyle"});
    // The run's own setting wins even when it says off; only without one is the chain of its
    // character style asked. The paragraph's style has no say here.
    auto flag = [&](const char16_t *element, StyleProperty property) {
        if (const auto own = parseOnOffAttribute(childPath(properties, {element})))
            return *own;
        const StyleValue inherited = findInStyleChain(characterStyle, doc.styles, property);
        return std::holds_alternative<bool>(inherited) && std::get<bool>(inherited);
    };
    const bool bold = flag(u"b", StyleProperty::bold);
    const bool italic = flag(u"i", StyleProperty::italic);
    // Struck text is taken only from the run's own properties, and either of the two elements is
    // enough.
    const bool struck = parseOnOffAttribute(childPath(properties, {u"strike"})).value_or(false)
        || parseOnOffAttribute(childPath(properties, {u"dstrike"})).value_or(false);
    bool code = false;
    if (characterStyle) {
        const auto style = doc.styles.constFind(*characterStyle);
        code = style != doc.styles.constEnd() && isCodeCharacterStyle(style->name);
    }

    for (const XmlNode &child : run.childNodes()) {
        const QString name = child.name();
        QString text;
        // A tab and a break are a space in running text; a code line keeps
        // them as what they are.
        if (name == u"t")
            text = textOfKids(child);
        else if (name == u"tab")
            text = QStringLiteral("\t");
        else if (name == u"br" || name == u"cr")
            text = QStringLiteral("\n");
        else if (name == u"noBreakHyphen")
            text = QStringLiteral("-");
        else if (name == u"footnoteReference" || name == u"endnoteReference") {
            const std::optional<QString> marker = noteMarker(doc, child);
            if (!marker)
                continue;
            text = *marker;
        } else {
            if (name == u"drawing" || name == u"pict" || name == u"object")
                collectImages(doc, child);
            continue;
        }
        segments.push_back(Seg{text, bold, italic, link, code, struck});
    }
}

// Records the note as referred to and gives its number. The number is the position in
// notesReferred, so a note referred to twice gets two numbers and is written twice. An unknown
// note is not recorded and leaves no gap.
std::optional<QString> DocxMarkdown::noteMarker(Doc &doc, const XmlNode &reference)
{
    // A reference inside a note is ignored. This also keeps notesReferred from growing while
    // notesSection is going through it.
    if (doc.inNote)
        return std::nullopt;
    const Doc::Notes &notes = reference.name() == u"footnoteReference" ? doc.footnotes : doc.endnotes;
    const auto found = notes.byID.constFind(reference.attribute(u"id").value_or(QString()));
    if (found == notes.byID.constEnd())
        return std::nullopt;
    // The pointer leads into doc itself, so the footnotes and endnotes must stay where they are
    // until notesSection has read their relationships.
    doc.notesReferred.emplace_back(*found, &notes);
    return u'[' + QString::number(doc.notesReferred.size()) + u']';
}

QString DocxMarkdown::notesSection(Doc &doc)
{
    if (doc.notesReferred.empty())
        return QString();
    doc.inNote = true;
    // The links and pictures of a note are named by its part's relationships.
    const QHash<QString, Rel> documentRels = std::exchange(doc.rels, {});
    QStringList lines;
    for (std::size_t n = 0; n < doc.notesReferred.size(); ++n) {
        doc.rels = doc.notesReferred[n].second->rels;
        // The brackets are written escaped so that they stay text. The number matches the marker
        // in the body because both follow the order of notesReferred.
        const QString line = QStringLiteral("\\[") + QString::number(n + 1) + QStringLiteral("\\] ")
            + paragraphsMarkdown(doc, doc.notesReferred[n].first).join(u' ');
        // Notes draw on the same budget as the body; the 2 stands for the blank line between two
        // notes.
        doc.bodyBytes += utf8Length(line) + 2;
        if (doc.bodyBytes > bodyLimit)
            throw DocxException(DocxError::unreadable);
        lines.append(line.trimmed());
    }
    doc.inNote = false;
    doc.rels = documentRels;
    return QStringLiteral("---\n\n") + lines.join(QStringLiteral("\n\n"));
}

void DocxMarkdown::collectImages(Doc &doc, const XmlNode &element)
{
    for (const XmlNode &child : element.childNodes()) {
        const QString name = child.name();
        // The content of a text box is left out, so pictures in it are neither listed nor counted
        // as skipped.
        if (name == u"txbxContent")
            continue;
        if (name == u"blip") {
            // A blip without an embedded picture has nothing in the archive to take and is only
            // counted.
            if (const auto embed = child.attribute(u"embed"))
                addImage(doc, embed);
            else
                ++doc.skipped;
        } else if (name == u"imagedata") {
            addImage(doc, child.attribute(u"id"));
        } else {
            collectImages(doc, child);
        }
    }
}

// Resolves a relationship to a path in the archive and lists it once, in the order of first use.
// Whatever does not lead to a picture directly in word/media raises skipped instead.
void DocxMarkdown::addImage(Doc &doc, const std::optional<QString> &relationshipID)
{
    if (!relationshipID || doc.rels.isEmpty()) {
        ++doc.skipped;
        return;
    }
    const auto rel = doc.rels.constFind(*relationshipID);
    if (rel == doc.rels.constEnd() || rel->external) {
        ++doc.skipped;
        return;
    }
    // A target is relative to the word folder unless it starts with a slash. "media/a.png" and
    // "/word/media/a.png" both become "word/media/a.png".
    const QString path = rel->target.startsWith(u'/') ? rel->target.mid(1) : QStringLiteral("word/") + rel->target;
    QStringList kept;
    for (const QString &component : path.split(u'/')) {
        // A ".." takes back the last component and does nothing at the top, so the path cannot
        // leave the archive's root. "../word/media/a.png" still ends at word/media/a.png.
        if (component == u"..") {
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (!component.isEmpty() && component != u".") {
            kept.append(component);
        }
    }
    static const QStringList pictureExtensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"),
        QStringLiteral("tif"), QStringLiteral("tiff")};
    bool taken = kept.size() == 3 && kept[0] == u"word" && kept[1] == u"media";
    if (taken) {
        const QStringList parts = asciiLowercased(kept[2]).split(u'.');
        // At least one dot is needed, so a file named just "png" does not pass as a picture.
        taken = parts.size() >= 2 && pictureExtensions.contains(parts.last());
    }
    if (!taken) {
        ++doc.skipped;
        return;
    }
    const QString archivePath = kept.join(u'/');
    // The same picture used again is already on the list, so it is not counted as skipped either.
    if (doc.listedImages.contains(archivePath))
        return;
    doc.listedImages.insert(archivePath);
    doc.images.append(archivePath);
}

// Composes the text, drops soft hyphens and control characters, reduces each stretch of white
// space to one space and joins neighbours with equal formatting. The result has no empty segment
// and no space at its start or end; an empty result means the paragraph has no visible text.
DocxMarkdown::Segments DocxMarkdown::normalizeSegments(const Segments &segments)
{
    Segments result;
    // Starts as if a space had just been written, which drops leading spaces. It is kept across
    // segments: "a" with a tab, followed by " b", gives "a " and "b".
    bool afterSpace = true;
    for (const Seg &segment : segments) {
        const QString composed = segment.text.normalized(QString::NormalizationForm_C);
        QString text;
        text.reserve(composed.size());
        for (qsizetype i = 0; i < composed.size();) {
            const char32_t c = firstScalar(QStringView(composed).mid(i));
            i += scalarLength(c);
            if (c == 0x00AD)
                continue;
            const bool space = c == 0x09 || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029 || c == 0xFEFF
                || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
            // Tab, line feed and carriage return are control characters too, so the test for
            // spaces has to come first or words on either side of them would run together.
            if (!space && u_charType(UChar32(c)) == U_CONTROL_CHAR)
                continue;
            if (space) {
                if (afterSpace)
                    continue;
                text.append(QLatin1Char(' '));
                afterSpace = true;
            } else {
                text::appendScalar(text, c);
                afterSpace = false;
            }
        }
        if (text.isEmpty())
            continue;
        if (!result.empty()) {
            Seg &last = result.back();
            // Word often splits one word over several runs. Without the merge two bold halves
            // would be written as "**He****llo**".
            if (last.bold == segment.bold && last.italic == segment.italic && last.link == segment.link
                && last.code == segment.code && last.struck == segment.struck) {
                last.text += text;
                continue;
            }
        }
        result.push_back(Seg{text, segment.bold, segment.italic, segment.link, segment.code, segment.struck});
    }
    // A single space is the most that can be left at the end. If it was a whole segment, that
    // segment goes as well, and the one before it cannot end in a space.
    if (!result.empty() && result.back().text.endsWith(u' ')) {
        result.back().text.chop(1);
        if (result.back().text.isEmpty())
            result.pop_back();
    }
    return result;
}

QString DocxMarkdown::plainText(const Segments &segments)
{
    QString text;
    for (const Seg &segment : segments)
        text += segment.text;
    return text;
}

// atLineStart is passed on only for the first segment, where a character could be read as block
// syntax. Callers that put a marker before the text pass false.
QString DocxMarkdown::segmentsMarkdown(const Segments &segments, bool atLineStart)
{
    QString out;
    bool first = true;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Seg &segment = segments[i];
        if (segment.link) {
            // One link for the runs side by side that lead to the same
            // place, their emphasis inside its label.
            Segments label;
            // The label's segments lose their link, so the call below cannot enter this branch
            // again and nests no deeper than one level.
            for (; i < segments.size() && segments[i].link == segment.link; ++i) {
                label.push_back(segments[i]);
                label.back().link.reset();
            }
            // The inner loop has stopped one past the link's last segment, and the outer loop will
            // step forward again.
            --i;
            QString target = *segment.link;
            // A parenthesis could end the target early: "x_(y)" is written as "x_%28y%29".
            target.replace(u'(', QStringLiteral("%28")).replace(u')', QStringLiteral("%29"));
            out += u'[' + segmentsMarkdown(label, false) + QStringLiteral("](") + target + u')';
        } else if (segment.code && !segment.text.contains(u'`') && !segment.text.trimmed().isEmpty()) {
            // A code span holds its text as it is; one with a grave accent
            // in it cannot be written as one and stays escaped text.
            const QString &text = segment.text;
            // Spaces at the ends are moved outside the code span, so they separate it from its
            // neighbours instead of becoming part of the code.
            qsizetype from = 0;
            while (from < text.size() && text[from] == u' ')
                ++from;
            qsizetype to = text.size();
            while (to > from && text[to - 1] == u' ')
                --to;
            out += text.left(from) + u'`' + text.mid(from, to - from) + u'`' + text.mid(to);
        } else if (!segment.bold && !segment.italic && !segment.struck) {
            out += text::escapeMarkdownText(segment.text, atLineStart && first);
        } else {
            const QString &text = segment.text;
            qsizetype from = 0;
            while (from < text.size() && text[from] == u' ')
                ++from;
            // Markers around nothing but spaces would show up as plain asterisks or tildes, so
            // such a segment is written as it is.
            if (from == text.size()) {
                out += text;
            } else {
                qsizetype to = text.size();
                while (to > from && text[to - 1] == u' ')
                    --to;
                // Markdown does not open emphasis before a space or close it after one, so the
                // markers go around the trimmed text. A bold, italic and struck "hi " becomes
                // "~~***hi***~~ ".
                const QString marker = segment.bold && segment.italic ? QStringLiteral("***")
                    : segment.bold                                    ? QStringLiteral("**")
                    : segment.italic                                  ? QStringLiteral("*")
                                                                      : QString();
                const QString tildes = segment.struck ? QStringLiteral("~~") : QString();
                out += text.left(from) + tildes + marker
                    + text::escapeMarkdownText(QStringView(text).mid(from, to - from), false) + marker + tildes
                    + text.mid(to);
            }
        }
        first = false;
    }
    return out;
}

// ---- Tables ----

namespace {

// One cell and the empty cells a span adds after it.
struct TableCell {
    QString text;
    std::int64_t columns = 1;
};
using TableRow = std::vector<TableCell>;

std::int64_t rowWidth(const TableRow &row)
{
    std::int64_t width = 0;
    for (const TableCell &cell : row)
        width += cell.columns;
    return width;
}

// Writes one row, filled up with empty cells to width, which must be at least the row's own width.
// "a" over two columns and "b" in a table of width 4 give "| a |  | b |  |".
QString tableRow(const TableRow &row, std::int64_t width)
{
    QString line = QStringLiteral("| ");
    std::int64_t written = 0;
    // Called once per column; it writes nothing before the first, so written is the number of
    // columns begun so far.
    auto separate = [&] {
        if (written++ > 0)
            line += QStringLiteral(" | ");
    };
    for (const TableCell &cell : row) {
        separate();
        line += cell.text;
        for (std::int64_t k = 1; k < cell.columns; ++k)
            separate();
    }
    while (written < width)
        separate();
    return line + QStringLiteral(" |");
}

} // namespace

// Gives the Markdown of each paragraph with text below an element, for table cells and notes. It
// walks with its own stack instead of recursion, and the paragraphs of a nested table simply join
// the others.
QStringList DocxMarkdown::paragraphsMarkdown(Doc &doc, const XmlNode &element)
{
    QStringList parts;
    // Paragraphs at any depth, in document order, outside the properties.
    std::vector<std::vector<XmlNode>> stack;
    stack.push_back(element.childNodes());
    std::vector<std::size_t> positions{0};
    while (!stack.empty()) {
        auto &level = stack.back();
        auto &position = positions.back();
        if (position == level.size()) {
            stack.pop_back();
            positions.pop_back();
            continue;
        }
        // Copied out before anything is pushed, because push_back can move the stacks' storage and
        // leave level and position dangling.
        const XmlNode node = level[position++];
        const QString name = node.name();
        if (name == u"tcPr")
            continue;
        if (name == u"p") {
            Segments segments;
            collectSegments(doc, node, std::nullopt, segments);
            const QString text = segmentsMarkdown(normalizeSegments(segments), false);
            if (!text.isEmpty())
                parts.append(text);
            continue;
        }
        stack.push_back(node.childNodes());
        positions.push_back(0);
    }
    return parts;
}

QString DocxMarkdown::cellText(Doc &doc, const XmlNode &cell)
{
    QString joined = paragraphsMarkdown(doc, cell).join(u' ');
    // A bar would end the cell. It is escaped after the Markdown is complete, which also covers
    // bars inside code spans and link targets.
    joined.replace(u'|', QStringLiteral("\\|"));
    return joined;
}

// Makes the first row the header and pads every row to the widest. A table without text gives no
// block, though its pictures have been collected by then.
std::optional<QString> DocxMarkdown::tableBlock(Doc &doc, const XmlNode &table)
{
    std::vector<TableRow> rows;
    bool anyText = false;
    std::int64_t width = 0;
    std::int64_t textBytes = 0;
    for (const XmlNode &tr : table.childNodes()) {
        if (tr.name() != u"tr")
            continue;
        TableRow row;
        for (const XmlNode &tc : tr.childNodes()) {
            if (tc.name() != u"tc")
                continue;
            const auto properties = tc.child(u"tcPr");
            TableCell cell;
            const auto merge = childPath(properties, {u"vMerge"});
            // A merged cell continued from above (any vMerge but "restart")
            // is empty.
            const bool continued = merge && merge->attribute(u"val") != QStringLiteral("restart");
            if (!continued)
                cell.text = cellText(doc, tc);
            if (const auto span = valueAt(properties, {u"gridSpan"})) {
                // The span is rounded up and kept between 1 and 64: 1.5 gives 2 and 500 gives 64.
                // NaN fails the comparison and leaves one column.
                const double n = parseXmlNumber(*span);
                if (n > 1)
                    cell.columns = n >= 64 ? 64 : std::int64_t(std::ceil(n));
            }
            anyText = anyText || !cell.text.isEmpty();
            textBytes += utf8Length(cell.text);
            row.push_back(std::move(cell));
        }
        if (row.empty())
            continue;
        width = std::max(width, rowWidth(row));
        rows.push_back(std::move(row));
        // Every row is written padded to the widest: stop as soon as the
        // padded table cannot fit the body's budget.
        const std::int64_t padded = textBytes + std::int64_t(rows.size()) * (width * 3 + 2);
        // Without its text a row takes 2 + 3 × (width − 1) + 2 characters and a line break, which
        // is 3 × width + 2; a width of 4 gives 14. Testing after each row stops one very wide row
        // among many short ones before the padding is built.
        if (doc.bodyBytes + padded > bodyLimit)
            throw DocxException(DocxError::unreadable);
    }
    if (rows.empty() || !anyText)
        return std::nullopt;

    QStringList lines;
    lines.reserve(qsizetype(rows.size()) + 1);
    lines.append(tableRow(rows.front(), width));
    QString separator = QStringLiteral("| ");
    for (std::int64_t k = 0; k < width; ++k) {
        if (k > 0)
            separator += QStringLiteral(" | ");
        separator += QStringLiteral("---");
    }
    lines.append(separator + QStringLiteral(" |"));
    for (std::size_t r = 1; r < rows.size(); ++r)
        lines.append(tableRow(rows[r], width));
    return lines.join(u'\n');
}

// ---- Blocks ----

DocxMarkdown::Segments DocxMarkdown::dropLeadingMarker(const Segments &segments)
{
    // Takes away the first character and the spaces after it, within the first segment only. The
    // other segments keep their formatting, and the result is empty when the marker was all there
    // was.
    Segments result = segments;
    if (result.empty())
        return result;
    QString &text = result.front().text;
    qsizetype at = scalarLength(firstScalar(text));
    while (at < text.size()) {
        const char32_t c = firstScalar(QStringView(text).mid(at));
        if (!text::isSpaceScalar(c))
            break;
        at += scalarLength(c);
    }
    text = text.mid(at);
    if (text.isEmpty())
        result.erase(result.begin());
    return result;
}

// The counterpart of normalizeSegments for code: spaces, tabs and line breaks stay, and the
// formatting is ignored. One paragraph can thus hold several lines, which convert splits again.
QString DocxMarkdown::codeText(const Segments &segments)
{
    QString text;
    for (const Seg &segment : segments) {
        const QString composed = segment.text.normalized(QString::NormalizationForm_C);
        for (qsizetype i = 0; i < composed.size();) {
            const char32_t c = firstScalar(QStringView(composed).mid(i));
            i += scalarLength(c);
            if (c == U'\r' || c == 0x2028 || c == 0x2029) {
                text.append(QLatin1Char('\n'));
                continue;
            }
            if (c == 0x00AD || c == 0xFEFF || (c != U'\t' && c != U'\n' && u_charType(UChar32(c)) == U_CONTROL_CHAR))
                continue;
            text::appendScalar(text, c);
        }
    }
    return text;
}

// This and the two tests below compare whole names in the lower-case form that parseStyles stores;
// a style merely based on one of these is not recognised.
bool DocxMarkdown::isQuoteStyle(QStringView name)
{
    return isOneOf(name, {u"quote", u"intense quote", u"alıntı", u"keskin alıntı", u"quotations", u"block text"});
}

bool DocxMarkdown::isCodeStyle(QStringView name)
{
    return isOneOf(name, {u"preformatted text", u"source code"});
}

bool DocxMarkdown::isCodeCharacterStyle(QStringView name)
{
    return isOneOf(name, {u"verbatim char", u"source text"});
}

// The first kind that fits wins: code, title, heading, tick box, list item, typed bullet, quote,
// plain text. The order matters, since a heading that is also numbered returns before listMarker
// and so neither shows nor uses up a number.
std::optional<DocxMarkdown::Block> DocxMarkdown::paragraphBlock(Doc &doc, const XmlNode &paragraph)
{
    const auto properties = paragraph.child(u"pPr");
    const std::optional<QString> styleID = valueAt(properties, {u"pStyle"});

    // Read before anything is decided, so pictures and note references are recorded even when the
    // paragraph gives no block.
    Segments raw;
    collectSegments(doc, paragraph, std::nullopt, raw);

    QString styleName;
    if (styleID) {
        const auto style = doc.styles.constFind(*styleID);
        if (style != doc.styles.constEnd())
            styleName = style->name;
    }
    // A code line keeps its spaces, also when it has nothing else: an empty
    // line inside a block of code is part of it.
    if (isCodeStyle(styleName))
        return Block{Kind::code, 0, codeText(raw), QString()};

    const Segments segments = normalizeSegments(raw);
    if (segments.empty())
        return std::nullopt;

    // Only the raw text is kept, because whether this title leaves the body or becomes a heading
    // is not known until convert has seen all blocks.
    if (styleName == u"title" || styleName == u"konu başlığı")
        return Block{Kind::title, 1, QString(), plainText(segments)};

    std::optional<double> outline;
    // The paragraph's own level wins, then the style's name, then the style chain. An own level of
    // 9 therefore makes ordinary text even of a paragraph in the style "heading 1".
    if (const auto own = valueAt(properties, {u"outlineLvl"}))
        outline = parseXmlNumber(*own);
    else if (const auto byName = headingLevelFromStyleName(styleName))
        outline = byName;
    else if (const StyleValue inherited = findInStyleChain(styleID, doc.styles, StyleProperty::outline);
             std::holds_alternative<double>(inherited))
        outline = std::get<double>(inherited);
    // NaN fails both comparisons and makes no heading. Levels 0 and 1 give "#" and "##"; 2 to 8
    // all give "###".
    if (outline && *outline >= 0 && *outline <= 8) {
        const int level = int(std::min(*outline + 1, 3.0));
        // Headings are written from plain text, so emphasis and links in them are dropped.
        const QString plain = plainText(segments);
        return Block{Kind::heading, double(level),
            QString(level, u'#') + u' ' + text::escapeMarkdownText(plain, false), plain};
    }

    std::optional<QString> numID = valueAt(properties, {u"numPr", u"numId"});
    if (!numID) {
        const StyleValue inherited = findInStyleChain(styleID, doc.styles, StyleProperty::numId);
        if (std::holds_alternative<QString>(inherited))
            numID = std::get<QString>(inherited);
    }
    double ilvl = 0;
    if (const auto own = valueAt(properties, {u"numPr", u"ilvl"}))
        ilvl = parseXmlNumber(*own);
    else if (const auto inherited = ilvlInStyleChain(styleID, doc.styles))
        ilvl = *inherited;
    std::optional<QString> marker;
    // The id "0" takes a paragraph out of the list its style would put it in, which works because
    // the style is asked only when the paragraph names no id itself.
    if (numID && *numID != u"0")
        marker = listMarker(ilvl, doc.numbering, *numID);

    const char32_t first = firstScalar(segments.front().text);
    const text::LineMark mark = text::lineMarkOf(first);
    const bool emptyBox = mark == text::LineMark::emptyBox;
    const bool tickedBox = mark == text::LineMark::tickedBox;
    if (emptyBox || tickedBox) {
        const Segments rest = dropLeadingMarker(segments);
        if (rest.empty())
            return std::nullopt;
        qsizetype indent = 0;
        // A ticked or empty box replaces the list marker and keeps only its indent: with "    2. "
        // the item starts with four spaces and "- [ ] ". The number has been used up all the same.
        if (marker) {
            while (indent < marker->size() && marker->at(indent) == u' ')
                ++indent;
        }
        return Block{Kind::item, 0,
            QString(indent, u' ') + (tickedBox ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] "))
                + segmentsMarkdown(rest, false),
            QString()};
    }
    if (marker)
        return Block{Kind::item, 0, *marker + segmentsMarkdown(segments, false), QString()};
    const bool typedBullet = mark == text::LineMark::bullet;
    if (typedBullet) {
        const QString &text = segments.front().text;
        const qsizetype after = scalarLength(first);
        // The bullet character counts as a marker only with a space after it in the same segment;
        // otherwise it stays part of the text.
        if (after < text.size() && text::isSpaceScalar(firstScalar(QStringView(text).mid(after)))) {
            const Segments rest = dropLeadingMarker(segments);
            if (rest.empty())
                return std::nullopt;
            return Block{Kind::item, 0, QStringLiteral("- ") + segmentsMarkdown(rest, false), QString()};
        }
    }
    if (isQuoteStyle(styleName))
        return Block{Kind::text, 0, QStringLiteral("> ") + segmentsMarkdown(segments, false), QString()};
    // The only case where nothing is put before the text, so its first characters must be escaped
    // for the start of a line.
    return Block{Kind::text, 0, segmentsMarkdown(segments, true), QString()};
}

void DocxMarkdown::collectBlocks(Doc &doc, const XmlNode &element, std::vector<Block> &blocks)
{
    for (const XmlNode &child : element.childNodes()) {
        const QString name = child.name();
        std::optional<Block> block;
        if (name == u"p") {
            block = paragraphBlock(doc, child);
        } else if (name == u"tbl") {
            if (auto text = tableBlock(doc, child))
                block = Block{Kind::text, 0, *text, QString()};
        } else if (isOneOf(name, {u"sdt", u"sdtContent", u"ins", u"customXml", u"smartTag"})) {
            // These wrappers add no block of their own; their paragraphs and tables join the list
            // in place. Elements named nowhere here are passed over with all they contain.
            collectBlocks(doc, child, blocks);
        }
        // An empty code line counts only inside a block of code.
        if (block && block->kind == Kind::code && block->text.isEmpty()
            && (blocks.empty() || blocks.back().kind != Kind::code))
            block.reset();
        if (block) {
            // Charged block by block, so an oversized document is stopped during the walk and not
            // only once the body is joined. The raw text counts too, since a title has nothing
            // else.
            doc.bodyBytes += utf8Length(block->text) + utf8Length(block->raw);
            if (doc.bodyBytes > bodyLimit)
                throw DocxException(DocxError::unreadable);
            blocks.push_back(std::move(*block));
        }
    }
}

// ---- Whole documents ----

std::shared_ptr<DocxZip> DocxMarkdown::open(QByteArray bytes)
{
    // Has to be tested before bytes is moved into the parser. A file beginning with these four
    // bytes is reported as locked rather than unreadable.
    if (bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xD0 && static_cast<unsigned char>(bytes[1]) == 0xCF
        && static_cast<unsigned char>(bytes[2]) == 0x11 && static_cast<unsigned char>(bytes[3]) == 0xE0)
        throw DocxException(DocxError::locked);
    try {
        return DocxZip::parse(std::move(bytes));
    } catch (const ZipReadException &error) {
        throw DocxException(error.error() == ZipReadError::encrypted ? DocxError::locked : DocxError::unreadable);
    }
}

namespace {

// Gives nothing when the archive has no data for the name, which leaves it to the caller whether
// the part is required. The size limit applies to the part's data and the element limit to the
// parsed tree.
std::optional<XmlNode> readPart(DocxZip &zip, const QString &name)
{
    const auto bytes = zip.data(name, DocxMarkdown::partLimit);
    if (!bytes)
        return std::nullopt;
    return XmlNode::parse(*bytes, DocxMarkdown::maxElements);
}

QHash<QString, DocxMarkdown::Rel> readRels(DocxZip &zip, const QString &name)
{
    QHash<QString, DocxMarkdown::Rel> out;
    const auto rels = readPart(zip, name);
    if (!rels)
        return out;
    for (const XmlNode &child : rels->childNodes()) {
        const auto id = child.attribute(u"Id");
        const auto target = child.attribute(u"Target");
        if (!id || !target)
            continue;
        // Only the exact spelling "External" counts. collectSegments follows external targets only
        // and addImage internal ones only, so this flag decides which of them can use the
        // relationship.
        const auto mode = child.attribute(u"TargetMode");
        out.insert(*id, DocxMarkdown::Rel{*target, mode && scalarsEqual(*mode, u"External")});
    }
    return out;
}

// The notes of one part ("footnotes", "endnotes") by id, with the part's
// relationships.
DocxMarkdown::Doc::Notes readNotes(DocxZip &zip, const QString &part, QStringView element)
{
    DocxMarkdown::Doc::Notes notes;
    const auto root = readPart(zip, QStringLiteral("word/") + part + QStringLiteral(".xml"));
    if (!root)
        return notes;
    for (const XmlNode &note : root->childNodes()) {
        const auto id = note.attribute(u"id");
        // The separator lines Word keeps as notes are never referred to.
        if (note.name() == element && id && !note.attribute(u"type"))
            notes.byID.insert(*id, note);
    }
    // The relationships matter only for links and pictures inside notes, so they are not read when
    // there are no notes.
    if (!notes.byID.isEmpty())
        notes.rels = readRels(zip, QStringLiteral("word/_rels/") + part + QStringLiteral(".xml.rels"));
    return notes;
}

} // namespace

DocxMarkdown::Result DocxMarkdown::convert(DocxZip &zip, const QString &fallbackTitle)
{
    Doc doc;
    std::vector<Block> blocks;
    QString notes;
    try {
        const auto document = readPart(zip, QStringLiteral("word/document.xml"));
        // Only the main document and its body are required. Without the other parts the tables
        // stay empty and the text is still converted, with fewer headings, lists, links and notes.
        if (!document)
            throw DocxException(DocxError::unreadable);
        const auto body = document->child(u"body");
        if (!body)
            throw DocxException(DocxError::unreadable);
        doc.rels = readRels(zip, QStringLiteral("word/_rels/document.xml.rels"));
        // The style and numbering trees are dropped as soon as they are read.
        doc.styles = parseStyles(readPart(zip, QStringLiteral("word/styles.xml")));
        doc.numbering = parseNumbering(readPart(zip, QStringLiteral("word/numbering.xml")));
        doc.footnotes = readNotes(zip, QStringLiteral("footnotes"), u"footnote");
        doc.endnotes = readNotes(zip, QStringLiteral("endnotes"), u"endnote");
        // Everything the paragraphs look up has to be in doc by now, and notesSection can only
        // follow, as this walk fills the list of notes referred to.
        collectBlocks(doc, *body, blocks);
        notes = notesSection(doc);
    } catch (const XmlException &) {
        throw DocxException(DocxError::unreadable);
    } catch (const ZipReadException &) {
        throw DocxException(DocxError::unreadable);
    }

    Result result;
    result.title = fallbackTitle;
    std::optional<std::size_t> titleBlock;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].kind == Kind::title) {
            titleBlock = i;
            break;
        }
    }
    // Without a title paragraph, a level 1 heading serves as the title, but only as the very first
    // block; one further down stays an ordinary heading.
    if (!titleBlock && !blocks.empty() && blocks.front().kind == Kind::heading && blocks.front().level == 1)
        titleBlock = 0;
    if (titleBlock)
        result.title = text::cleanExtractedText(blocks[*titleBlock].raw);

    // Lines of code next to each other are one fenced block, without the
    // empty lines at its ends; a block of empty lines is no block.
    std::vector<Block> merged;
    merged.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // The block that gave the title is left out of the body, so the title does not appear
        // twice.
        if (titleBlock && i == *titleBlock)
            continue;
        if (blocks[i].kind != Kind::code) {
            merged.push_back(std::move(blocks[i]));
            continue;
        }
        QStringList lines;
        for (; i < blocks.size() && blocks[i].kind == Kind::code; ++i)
            lines << blocks[i].text.split(u'\n');
        // The inner loop stands on the first block that is not code; stepping back lets the outer
        // loop handle it.
        --i;
        while (!lines.isEmpty() && lines.front().trimmed().isEmpty())
            lines.removeFirst();
        while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
            lines.removeLast();
        if (!lines.isEmpty())
            merged.push_back(Block{Kind::code, 0, QStringLiteral("```\n") + lines.join(u'\n') + QStringLiteral("\n```"),
                QString()});
    }

    QString body;
    const Block *previous = nullptr;
    for (Block &block : merged) {
        // Only the first title paragraph became the document's title; any later one stays in the
        // body as a top-level heading.
        if (block.kind == Kind::title)
            block.text = QStringLiteral("# ") + text::escapeMarkdownText(block.raw, false);
        // Items next to each other are one line apart and so form a single tight list; all other
        // blocks need a blank line between them to stay separate.
        if (previous)
            body += previous->kind == Kind::item && block.kind == Kind::item ? QStringLiteral("\n")
                                                                               : QStringLiteral("\n\n");
        body += block.text;
        previous = &block;
    }
    // The blank line is needed: directly under a line of text, the "---" that opens the notes
    // would turn that text into a heading.
    if (!notes.isEmpty())
        body += (body.isEmpty() ? QString() : QStringLiteral("\n\n")) + notes;
    // Checked once more on the finished text, because separators, code fences and the escaping of
    // later titles were not in the running count.
    if (utf8Length(body) > bodyLimit)
        throw DocxException(DocxError::unreadable);
    result.body = std::move(body);
    result.images = std::move(doc.images);
    result.skipped = doc.skipped;
    return result;
}

} // namespace pellum
