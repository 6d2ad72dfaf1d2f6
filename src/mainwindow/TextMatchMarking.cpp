#include "mainwindow/TextMatchMarking.h"

#include "markdown/NoteText.h"
#include "platform/Graphemes.h"

#include <QChar>
#include <QTextCharFormat>

#include <algorithm>

namespace pellum {

namespace {

bool isMark(char32_t c)
{
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || cat == QChar::Mark_SpacingCombining;
}

// Folds the text and, when asked, records for every folded UTF-16 unit the
// source range (start, end) of the scalar it came from.
QString fold(const QString &text, std::vector<std::pair<qsizetype, qsizetype>> *sources)
{
    QString out;
    out.reserve(text.size());
    if (sources)
        sources->reserve(static_cast<std::size_t>(text.size()));
    const qsizetype n = text.size();
    const QChar *data = text.constData();
    qsizetype i = 0;
    while (i < n) {
        const char16_t unit = data[i].unicode();
        if (unit < 0x80) {
            out.append(QChar(unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit));
            if (sources)
                sources->emplace_back(i, i + 1);
            ++i;
            continue;
        }
        char32_t scalar = unit;
        qsizetype width = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < n && data[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(unit, data[i + 1].unicode());
            width = 2;
        }
        const QString decomposed = QString::fromUcs4(&scalar, 1).normalized(QString::NormalizationForm_D);
        for (char32_t part : decomposed.toUcs4()) {
            if (isMark(part))
                continue;
            if (part == U'\u0131')
                part = U'i';
            const QString folded = QString::fromUcs4(&part, 1).toCaseFolded();
            out.append(folded);
            if (sources)
                for (qsizetype k = 0; k < folded.size(); ++k)
                    sources->emplace_back(i, i + width);
        }
        i += width;
    }
    return out;
}

} // namespace

QString searchFolded(const QString &text)
{
    return fold(text, nullptr);
}

std::vector<qsizetype> graphemeBoundaries(const QString &text)
{
    return platform::graphemeBoundaries(text);
}

std::optional<TextRange> firstMatch(const QString &text, const QString &query)
{
    if (query.isEmpty() || text.isEmpty())
        return std::nullopt;
    const QString needle = searchFolded(query);
    if (needle.isEmpty())
        return std::nullopt;
    std::vector<std::pair<qsizetype, qsizetype>> sources;
    const QString haystack = fold(text, &sources);
    const qsizetype at = haystack.indexOf(needle);
    if (at < 0)
        return std::nullopt;
    qsizetype start = sources.at(static_cast<std::size_t>(at)).first;
    qsizetype end = sources.at(static_cast<std::size_t>(at + needle.size() - 1)).second;
    // Whole user-perceived characters: a dropped accent after the last
    // letter belongs to the match.
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    auto below = std::upper_bound(bounds.begin(), bounds.end(), start);
    start = *(below - 1);
    end = *std::lower_bound(bounds.begin(), bounds.end(), end);
    return TextRange { start, end - start };
}

QList<QTextLayout::FormatRange> matchFormats(const QString &text, const QString &query, const Palette &palette)
{
    const std::optional<TextRange> range = firstMatch(text, query);
    if (!range)
        return {};
    QTextLayout::FormatRange marked;
    marked.start = static_cast<int>(range->start);
    marked.length = static_cast<int>(range->length);
    marked.format.setBackground(palette.accentSoft);
    marked.format.setForeground(palette.accentText);
    return { marked };
}

QString noteSnippet(const QString &body, const QString &query)
{
    const QString preview = notePreviewText(body, 400);
    const std::vector<qsizetype> bounds = graphemeBoundaries(preview);
    const std::size_t count = bounds.size() - 1;
    const std::optional<TextRange> match = firstMatch(preview, query);
    if (!match) {
        const std::size_t end = std::min<std::size_t>(count, 120);
        return preview.left(bounds.at(end));
    }
    const auto indexOf = [&bounds](qsizetype offset) {
        return static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), offset) - bounds.begin());
    };
    const std::size_t first = indexOf(match->start);
    const std::size_t last = indexOf(match->start + match->length);
    const std::size_t from = first > 30 ? first - 30 : 0;
    const std::size_t to = std::min(count, last + 60);
    QString snippet;
    if (from > 0)
        snippet += QStringLiteral("…");
    snippet += preview.mid(bounds.at(from), bounds.at(to) - bounds.at(from));
    if (to < count)
        snippet += QStringLiteral("…");
    return snippet;
}

} // namespace pellum
