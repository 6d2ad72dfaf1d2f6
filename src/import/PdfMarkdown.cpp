#include "import/PdfMarkdown.h"

#include "markdown/ExtractedText.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace pellum::PdfMarkdown {

namespace {

constexpr double marginBand = 0.08;
constexpr double headingFactor = 1.15;
constexpr std::size_t headingLength = 200;
constexpr double lineGapFactor = 1.6;
constexpr double itemIndent = 0.5;
constexpr std::size_t boldHeadingLength = 80;
constexpr double titleArea = 0.5;
// Rows of one table stand at most this many font sizes below each other
// (a bordered table pads its rows).
constexpr double rowGapFactor = 3.0;
// Between two columns the words of a row stand further apart than its
// spaces (a space is narrower than widestSpaceFactor font sizes), or, in a
// row without spaces, at least columnGapFactor font sizes apart.
constexpr double columnGapFactor = 0.5;
constexpr double wideSpaceFactor = 1.15;
constexpr double widestSpaceFactor = 0.8;
// Words closer than this share of the font size are one word.
constexpr double wordGapFactor = 0.1;

// A cell of a table row, its text cleaned.
struct Cell {
    QString text;
    double left = 0;
    double right = 0;
};

struct Line {
    QString text;
    std::size_t length = 0; // in scalars
    double size = 0;
    bool bold = false;
    double x = 0;
    double top = 0;
    int page = 0;
    bool ocr = false;
    // Two or more: the line was drawn as pieces side by side, the cells of
    // a table row (unless it is a list item, its marker and its text).
    std::vector<Cell> cells;
    std::vector<Cell> words;
    // A row of a table: which table, and the text of each of its columns.
    std::optional<std::size_t> table;
    QStringList row;
};

enum class BlockKind { heading, item, text, row };

struct Block {
    BlockKind kind = BlockKind::text;
    int level = 0;
    double size = 0;
    QString marker;
    QString text;
    int lineCount = 1;
    bool allBold = false;
    int page = 0;
    double top = 0;
    double x = 0;
    std::optional<std::size_t> table; // rows of a table
    QStringList row;
    // Items whose marker was drawn apart from the text: how far the text
    // starts right of the marker.
    std::optional<double> textIndent;
    std::optional<QString> markdown; // written as it stands (tables)
};

// The signs a writer types, and every bullet office programs write.
bool isBullet(char32_t c)
{
    return c == U'*' || c == U'-' || c == 0x2013 || text::lineMarkOf(c) == text::LineMark::bullet;
}

// 0: not a checkbox, 1: unchecked, 2: checked.
int checkboxKind(char32_t c)
{
    switch (text::lineMarkOf(c)) {
    case text::LineMark::emptyBox:
        return 1;
    case text::LineMark::tickedBox:
        return 2;
    default:
        return 0;
    }
}

bool isLetter(char32_t c)
{
    switch (u_charType(UChar32(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

std::size_t skipSpaceScalars(std::size_t from, const std::u32string &s)
{
    while (from < s.size() && text::isSpaceScalar(s[from]))
        ++from;
    return from;
}

QString fromScalars(const std::u32string &s, std::size_t from, std::size_t to)
{
    QString out;
    for (std::size_t i = from; i < to; ++i)
        text::appendScalar(out, s[i]);
    return out;
}

char32_t lastScalar(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const std::u32string s = text::scalarsOf(QStringView(text).right(2));
    return s.back();
}

bool endsSentence(const QString &text)
{
    switch (lastScalar(text)) {
    case U'.':
    case U'!':
    case U'?':
    case U':':
    case 0x2026:
        return true;
    default:
        return false;
    }
}

bool endsWithHeadingStop(const QString &text)
{
    switch (lastScalar(text)) {
    case U'.':
    case U',':
    case U';':
    case U':':
    case U'!':
    case U'?':
        return true;
    default:
        return false;
    }
}

bool inMarginBand(const Line &line, const std::vector<PdfPage> &pages)
{
    const double height = pages[std::size_t(line.page)].height;
    return line.top < marginBand * height || line.top > (1.0 - marginBand) * height;
}

std::vector<Line> dropRepeatedMargins(const std::vector<PdfPage> &pages)
{
    std::vector<Line> lines;
    QHash<QString, QSet<int>> keyPages;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (const PdfLine &raw : pages[p].lines) {
            Line line;
            line.text = text::cleanExtractedText(raw.text);
            if (line.text.isEmpty())
                continue;
            line.length = text::scalarsOf(line.text).size();
            line.size = roundedSize(raw.size);
            line.bold = raw.bold;
            line.x = raw.x;
            line.top = raw.top;
            line.page = int(p);
            line.ocr = raw.recognised();
            for (const PdfCell &cell : raw.cells) {
                QString cleaned = text::cleanExtractedText(cell.text);
                if (!cleaned.isEmpty())
                    line.cells.push_back(Cell { std::move(cleaned), cell.left, cell.right });
            }
            if (line.cells.size() < 2)
                line.cells.clear();
            for (const PdfCell &word : raw.words) {
                QString cleaned = text::cleanExtractedText(word.text);
                if (!cleaned.isEmpty())
                    line.words.push_back(Cell { std::move(cleaned), word.left, word.right });
            }
            if (inMarginBand(line, pages))
                keyPages[marginKey(line.text)].insert(line.page);
            lines.push_back(std::move(line));
        }
    }
    const int pageCount = int(pages.size());
    const int threshold = pageCount <= 2 ? 2 : (pageCount + 1) / 2;
    std::vector<Line> kept;
    kept.reserve(lines.size());
    for (Line &line : lines) {
        if (inMarginBand(line, pages)) {
            if (isPageNumber(line.text))
                continue;
            if (keyPages.value(marginKey(line.text)).size() >= threshold)
                continue;
        }
        kept.push_back(std::move(line));
    }
    return kept;
}

double bodySize(const std::vector<Line> &lines)
{
    const bool anyText = std::any_of(lines.begin(), lines.end(), [](const Line &l) { return !l.ocr; });
    std::map<double, std::size_t> totals;
    for (const Line &line : lines) {
        if (anyText && line.ocr)
            continue;
        totals[line.size] += line.length;
    }
    double best = 0;
    std::size_t bestTotal = 0;
    // Ascending sizes: on equal totals the smaller size stays.
    for (const auto &[size, total] : totals) {
        if (total > bestTotal) {
            best = size;
            bestTotal = total;
        }
    }
    return best;
}

bool isHeadingCandidate(const Line &line, double body)
{
    return !line.ocr && line.size >= headingFactor * body && line.length <= headingLength;
}

void appendLine(Block &block, const Line &line)
{
    block.text = joinLines(block.text, line.text);
    ++block.lineCount;
    block.allBold = block.allBold && line.bold;
}

Block startBlock(BlockKind kind, int level, QString marker, QString text, const Line &line)
{
    Block block;
    block.kind = kind;
    block.level = level;
    block.size = line.size;
    block.marker = std::move(marker);
    block.text = std::move(text);
    block.allBold = line.bold;
    block.page = line.page;
    block.top = line.top;
    block.x = line.x;
    return block;
}

// A stretch along the line free of words: a gap, or the room a column
// boundary may lie in.
struct Span {
    double left = 0;
    double right = 0;
};

// The words of a line, or its pieces when it has no words.
const std::vector<Cell> &unitsOf(const Line &line)
{
    return line.words.empty() ? line.cells : line.words;
}

QString joinedWords(const std::vector<Cell> &units, std::size_t from, std::size_t to, double size)
{
    QString text;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from && units[i].left - units[i - 1].right >= wordGapFactor * size)
            text += QLatin1Char(' ');
        text += units[i].text;
    }
    return text;
}

// How wide a gap between the words of a line must be to part two columns:
// wider than its spaces (its narrowest gap that is more than a join); in a
// line with no gap as narrow as a space, half the font size.
double columnGapMinimum(const Line &line)
{
    const std::vector<Cell> &units = unitsOf(line);
    double space = INFINITY;
    for (std::size_t j = 1; j < units.size(); ++j) {
        const double gap = units[j].left - units[j - 1].right;
        if (gap >= wordGapFactor * line.size)
            space = std::min(space, gap);
    }
    return space < widestSpaceFactor * line.size ? wideSpaceFactor * space : columnGapFactor * line.size;
}

// The column boundaries a line suggests as a table's row: the gaps between
// the pieces it was drawn in that are wider than its spaces, and the gaps
// of a font size or more between its words.
std::vector<Span> suggestedBoundaries(const Line &line)
{
    if (line.ocr || listMarker(line.text))
        return {};
    const double minimum = columnGapMinimum(line);
    std::vector<Span> out;
    for (std::size_t k = 0; k + 1 < line.cells.size(); ++k) {
        const Span gap { line.cells[k].right, line.cells[k + 1].left };
        if (gap.right - gap.left > minimum)
            out.push_back(gap);
    }
    const std::vector<Cell> &units = unitsOf(line);
    for (std::size_t j = 1; j < units.size(); ++j) {
        const Span gap { units[j - 1].right, units[j].left };
        const bool known = std::any_of(out.begin(), out.end(),
            [&gap](const Span &b) { return gap.left < b.right && gap.right > b.left; });
        if (!known && gap.right - gap.left >= line.size)
            out.push_back(gap);
    }
    std::sort(out.begin(), out.end(), [](const Span &a, const Span &b) { return a.left < b.left; });
    return out;
}

// The line as a row between the column boundaries: for each boundary the
// gap between its words that covers most of it (the room before the first
// and after the last word counts; a gap no wider than the row's spaces does
// not). None when a boundary meets no such gap or fewer than two columns
// hold text; otherwise the boundaries narrow to the gaps chosen, so every
// row of a table has its columns in the same places.
std::optional<QStringList> fitRow(const Line &line, std::vector<Span> &boundaries)
{
    if (line.ocr || listMarker(line.text))
        return std::nullopt;
    const std::vector<Cell> &units = unitsOf(line);
    const std::size_t n = units.size();
    if (n < 2)
        return std::nullopt;
    const double minimum = columnGapMinimum(line);
    std::vector<std::size_t> cuts;
    std::vector<Span> chosen;
    std::size_t from = 0;
    for (const Span &boundary : boundaries) {
        std::optional<std::size_t> best;
        Span bestGap;
        double bestOverlap = 0;
        for (std::size_t j = from; j <= n; ++j) {
            const Span gap { j == 0 ? -INFINITY : units[j - 1].right, j == n ? INFINITY : units[j].left };
            if (j > 0 && j < n && gap.right - gap.left <= minimum)
                continue;
            const double overlap = std::min(gap.right, boundary.right) - std::max(gap.left, boundary.left);
            if (overlap <= 0)
                continue;
            if (!best || overlap > bestOverlap) {
                best = j;
                bestGap = gap;
                bestOverlap = overlap;
            }
        }
        if (!best)
            return std::nullopt;
        cuts.push_back(*best);
        chosen.push_back(bestGap);
        from = *best;
    }
    cuts.push_back(n);
    QStringList cells;
    int filled = 0;
    std::size_t start = 0;
    for (const std::size_t cut : cuts) {
        cells << joinedWords(units, start, cut, line.size);
        filled += cut > start ? 1 : 0;
        start = cut;
    }
    if (filled < 2)
        return std::nullopt;
    for (std::size_t i = 0; i < boundaries.size(); ++i)
        boundaries[i] = Span { std::max(boundaries[i].left, chosen[i].left), std::min(boundaries[i].right, chosen[i].right) };
    return cells;
}

// A line of cells that run on from the row above: each of its words within
// one column, none reaching into a boundary. Appends the words to the
// row's cells; false when they do not stand in the columns.
bool continueRow(const Line &line, const std::vector<Span> &boundaries, QStringList &row)
{
    if (line.ocr || listMarker(line.text))
        return false;
    const std::vector<Cell> &units = unitsOf(line);
    if (units.empty())
        return false;
    std::vector<std::size_t> columns;
    for (const Cell &unit : units) {
        std::size_t column = 0;
        for (const Span &boundary : boundaries) {
            if (unit.left < boundary.right && unit.right > boundary.left)
                return false;
            if (boundary.right <= unit.left)
                ++column;
        }
        columns.push_back(column);
    }
    for (std::size_t i = 0; i < units.size();) {
        std::size_t end = i + 1;
        while (end < units.size() && columns[end] == columns[i])
            ++end;
        QString &cell = row[qsizetype(columns[i])];
        const QString text = joinedWords(units, i, end, line.size);
        cell = cell.isEmpty() ? text : joinLines(cell, text);
        i = end;
    }
    return true;
}

// The line right below the other, near enough to be the next row of its
// table.
bool nextRowDown(const Line &upper, const Line &lower)
{
    const double gap = lower.top - upper.top;
    return lower.page == upper.page && gap > 0 && gap <= rowGapFactor * std::max(upper.size, lower.size);
}

// Finds the tables among the lines. Among lines close together, the one
// that suggests the most column boundaries (drawn as pieces side by side,
// or with wide gaps between its words) sets them, and the lines above and
// below it that have their words in those columns are the table's other
// rows, whatever pieces the document drew them in; a line below a row
// whose words all stand inside the columns holds cells that run on. Each
// row then holds the same columns, split where the boundaries lie; a table
// needs two rows.
void findTables(std::vector<Line> &lines)
{
    std::size_t tables = 0;
    std::vector<bool> tried(lines.size(), false);
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = at + 1;
        while (end < lines.size() && nextRowDown(lines[end - 1], lines[end]))
            ++end;
        std::vector<std::vector<Span>> suggested(end - at);
        for (std::size_t i = at; i < end; ++i)
            suggested[i - at] = suggestedBoundaries(lines[i]);
        for (;;) {
            std::optional<std::size_t> seed;
            for (std::size_t i = at; i < end; ++i) {
                const std::size_t count = suggested[i - at].size();
                if (!tried[i] && !lines[i].table && count > 0 && (!seed || count > suggested[*seed - at].size()))
                    seed = i;
            }
            if (!seed)
                break;
            tried[*seed] = true;
            std::vector<Span> boundaries = suggested[*seed - at];
            std::map<std::size_t, QStringList> rows;
            const auto take = [&](std::size_t i) {
                if (lines[i].table)
                    return false;
                std::optional<QStringList> cells = fitRow(lines[i], boundaries);
                if (cells)
                    rows[i] = std::move(*cells);
                return cells.has_value();
            };
            if (!take(*seed))
                continue;
            for (std::size_t i = *seed; i > at && take(i - 1); --i) { }
            // Below, a line as near as the lines of a paragraph that is no
            // row goes on with the cells of the row above it.
            std::vector<std::size_t> runOn;
            for (std::size_t i = *seed + 1; i < end && !lines[i].table; ++i) {
                if (take(i))
                    continue;
                const double gap = lines[i].top - lines[i - 1].top;
                if (gap > lineGapFactor * std::max(lines[i].size, lines[i - 1].size)
                    || !continueRow(lines[i], boundaries, std::prev(rows.end())->second))
                    break;
                runOn.push_back(i);
            }
            if (rows.size() < 2) {
                // Cells that ran on belong to no table: the lines are read again.
                continue;
            }
            for (auto &[i, cells] : rows) {
                lines[i].table = tables;
                lines[i].row = std::move(cells);
            }
            for (const std::size_t i : runOn)
                lines[i].table = tables;
            ++tables;
        }
        at = end;
    }
}

QString tableRow(const QStringList &cells)
{
    QString out = QStringLiteral("|");
    for (const QString &cell : cells) {
        QString text = text::escapeMarkdownText(cell, false);
        text.replace(u'|', QStringLiteral("\\|"));
        out += u' ' + text + QStringLiteral(" |");
    }
    return out;
}

// The rows of each table become one Markdown table, the first row its
// header; a line of pieces that is no row of a table stays a line of text.
std::vector<Block> writeTables(std::vector<Block> blocks)
{
    std::vector<Block> out;
    out.reserve(blocks.size());
    std::size_t at = 0;
    while (at < blocks.size()) {
        if (blocks[at].kind != BlockKind::row) {
            out.push_back(std::move(blocks[at++]));
            continue;
        }
        Block first = std::move(blocks[at]);
        first.kind = BlockKind::text;
        std::size_t end = at + 1;
        if (first.table) {
            while (end < blocks.size() && blocks[end].kind == BlockKind::row && blocks[end].table == first.table)
                ++end;
            QStringList lines { tableRow(first.row) };
            QString separator = QStringLiteral("|");
            for (qsizetype i = 0; i < first.row.size(); ++i)
                separator += QStringLiteral(" --- |");
            lines << separator;
            for (std::size_t r = at + 1; r < end; ++r)
                lines << tableRow(blocks[r].row);
            first.markdown = lines.join(u'\n');
        }
        out.push_back(std::move(first));
        at = end;
    }
    return out;
}

} // namespace

double roundedSize(double size)
{
    return std::floor(size * 2.0 + 0.5) / 2.0;
}

QString marginKey(const QString &text)
{
    const std::u32string s = text::scalarsOf(text);
    QString out;
    out.reserve(text.size());
    for (const char32_t c : s) {
        if (u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER)
            out.append(QLatin1Char('#'));
        else
            text::appendScalar(out, c);
    }
    return out;
}

bool isPageNumber(const QString &text)
{
    const auto trimmable = [](QChar c) {
        return c == QChar(0x2013) || c == QChar(0x2014) || c == QLatin1Char('-') || c == QLatin1Char(' ');
    };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && trimmable(text[from]))
        ++from;
    while (to > from && trimmable(text[to - 1]))
        --to;
    const QString rest = text.mid(from, to - from).toLower();
    qsizetype i = 0;
    if (rest.startsWith(QLatin1String("sayfa ")))
        i = 6;
    else if (rest.startsWith(QLatin1String("page ")))
        i = 5;
    const auto digits = [&rest](qsizetype at) {
        qsizetype n = 0;
        while (at + n < rest.size() && n < 4 && rest[at + n] >= QLatin1Char('0') && rest[at + n] <= QLatin1Char('9'))
            ++n;
        return n;
    };
    const qsizetype first = digits(i);
    if (first == 0)
        return false;
    i += first;
    if (i == rest.size())
        return true;
    if (rest[i] == QLatin1Char(' '))
        ++i;
    if (i >= rest.size() || (rest[i] != QLatin1Char('/') && rest[i] != QLatin1Char('-')))
        return false;
    ++i;
    if (i < rest.size() && rest[i] == QLatin1Char(' '))
        ++i;
    const qsizetype second = digits(i);
    return second > 0 && i + second == rest.size();
}

std::optional<Marker> listMarker(const QString &text)
{
    const std::u32string s = text::scalarsOf(text);
    const std::size_t n = s.size();
    if (n == 0)
        return std::nullopt;
    std::size_t i = 0;
    const bool bullet = isBullet(s[0]);
    const std::size_t afterBullet = bullet ? skipSpaceScalars(1, s) : 0;
    if (bullet && afterBullet > 1)
        i = afterBullet;
    if (i < n) {
        if (const int box = checkboxKind(s[i])) {
            const std::size_t t = skipSpaceScalars(i + 1, s);
            if (t < n)
                return Marker { box == 1 ? QStringLiteral("- [ ] ") : QStringLiteral("- [x] "), fromScalars(s, t, n) };
        }
    }
    if (bullet && afterBullet >= 2 && afterBullet < n)
        return Marker { QStringLiteral("- "), fromScalars(s, afterBullet, n) };
    std::size_t d = 0;
    while (d < n && isAsciiDigit(s[d]))
        ++d;
    if (d >= 1 && d <= 3 && d < n && (s[d] == U'.' || s[d] == U')')) {
        const std::size_t t = skipSpaceScalars(d + 1, s);
        if (d + 1 < t && t < n)
            return Marker { fromScalars(s, 0, d) + QStringLiteral(". "), fromScalars(s, t, n) };
    }
    return std::nullopt;
}

QString joinLines(const QString &a, const QString &b)
{
    const std::u32string sa = text::scalarsOf(a);
    const std::u32string sb = text::scalarsOf(QStringView(b).left(2));
    if (sa.size() >= 2 && sa.back() == U'-' && isLetter(sa[sa.size() - 2]) && !sb.empty()
        && u_charType(UChar32(sb.front())) == U_LOWERCASE_LETTER)
        return a.left(a.size() - 1) + b;
    return a + QLatin1Char(' ') + b;
}

Result build(const std::vector<PdfPage> &pages, const QString &fallbackTitle)
{
    std::vector<Line> lines = dropRepeatedMargins(pages);
    findTables(lines);
    const double body = bodySize(lines);

    std::vector<double> headingSizes;
    for (const Line &line : lines) {
        if (isHeadingCandidate(line, body))
            headingSizes.push_back(line.size);
    }
    std::sort(headingSizes.begin(), headingSizes.end(), std::greater<>());
    headingSizes.erase(std::unique(headingSizes.begin(), headingSizes.end()), headingSizes.end());
    const auto levelOf = [&headingSizes](double size) {
        const auto at = std::find(headingSizes.begin(), headingSizes.end(), size);
        return std::min(int(at - headingSizes.begin()) + 1, 3);
    };

    std::vector<Block> blocks;
    const Line *previous = nullptr;
    for (const Line &line : lines) {
        bool mayContinue = false;
        if (previous) {
            const double gap = line.top - previous->top;
            if (line.page == previous->page)
                mayContinue = gap > 0 && gap <= lineGapFactor * std::max(previous->size, line.size);
            else if (line.page == previous->page + 1)
                mayContinue = !endsSentence(blocks.back().text);
        }
        Block *last = blocks.empty() ? nullptr : &blocks.back();
        if (line.table && line.row.isEmpty()) {
            // Its words went on in the cells of the row above.
        } else if (line.table) {
            Block row = startBlock(BlockKind::row, 0, QString(), line.text, line);
            row.table = line.table;
            row.row = line.row;
            blocks.push_back(std::move(row));
        } else if (auto item = listMarker(line.text)) {
            Block block = startBlock(BlockKind::item, 0, item->marker, item->rest, line);
            if (line.cells.size() >= 2 && !line.cells.front().text.contains(u' '))
                block.textIndent = line.cells[1].left - line.cells.front().left;
            blocks.push_back(std::move(block));
        } else if (!line.cells.empty()) {
            // A table row: a line of its own, however close the lines above
            // and below it stand.
            blocks.push_back(startBlock(BlockKind::row, 0, QString(), line.text, line));
        } else if (isHeadingCandidate(line, body)) {
            if (last && mayContinue && last->kind == BlockKind::heading && last->size == line.size) {
                appendLine(*last, line);
            } else {
                const int level = levelOf(line.size);
                blocks.push_back(startBlock(
                    BlockKind::heading, level, QString(level, QLatin1Char('#')) + QLatin1Char(' '), line.text, line));
            }
        } else if (last && mayContinue && last->kind == BlockKind::item && line.x > last->x + itemIndent * line.size
            && (!last->textIndent || line.x >= last->x + *last->textIndent - itemIndent * line.size)) {
            // A line that goes on with the item starts under its text, not
            // left of it (an indented quote after the list does).
            appendLine(*last, line);
        } else if (last && mayContinue && last->kind == BlockKind::text && line.size == previous->size
            && line.x <= previous->x + line.size) {
            appendLine(*last, line);
        } else {
            blocks.push_back(startBlock(BlockKind::text, 0, QString(), line.text, line));
        }
        previous = &line;
    }

    const bool allRecognised
        = lines.empty() || std::all_of(lines.begin(), lines.end(), [](const Line &l) { return l.ocr; });
    if (!allRecognised) {
        for (Block &block : blocks) {
            if (block.kind == BlockKind::text && block.lineCount == 1 && block.allBold && block.size >= body
                && text::scalarsOf(block.text).size() <= boldHeadingLength && !endsWithHeadingStop(block.text)) {
                block.kind = BlockKind::heading;
                block.level = 3;
                block.marker = QStringLiteral("### ");
            }
        }
    }

    Result result { fallbackTitle, QString() };
    if (!pages.empty()) {
        const double firstHeight = pages.front().height;
        auto title = blocks.end();
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->kind != BlockKind::heading || it->page != 0 || it->size < headingFactor * body
                || it->top >= titleArea * firstHeight)
                continue;
            if (title == blocks.end() || it->size > title->size)
                title = it;
        }
        if (title != blocks.end()) {
            result.title = title->text;
            blocks.erase(title);
        }
    }

    blocks = writeTables(std::move(blocks));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block &block = blocks[i];
        if (i > 0) {
            const bool bothItems = blocks[i - 1].kind == BlockKind::item && block.kind == BlockKind::item;
            result.markdown.append(bothItems ? QStringLiteral("\n") : QStringLiteral("\n\n"));
        }
        if (block.markdown) {
            result.markdown.append(*block.markdown);
            continue;
        }
        result.markdown.append(block.marker);
        result.markdown.append(text::escapeMarkdownText(block.text, block.marker.isEmpty()));
    }
    return result;
}

} // namespace pellum::PdfMarkdown
