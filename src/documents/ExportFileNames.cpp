/*
 * Turns free text into file names of limited length that do not collide within a set.
 * sanitizeFileName() replaces and trims, fitFileName() shortens the base but leaves the extension
 * whole, and uniqueFileName() uses splitFileExtension() and fitFileName() to place a number before
 * the extension. Characters are counted as graphemes, so a cut does not split an accented letter
 * or an emoji.
 */
#include "documents/ExportFileNames.h"

#include "platform/Graphemes.h"
#include "platform/UnicodeText.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace pellum {
namespace {

constexpr qsizetype kMaxCharacters = 100;
constexpr qsizetype kMaxBytes = 240;
constexpr qsizetype kMaxExtensionCharacters = 16;
constexpr qsizetype kMaxExtensionBytes = 64;

bool isReplacedScalar(char32_t c)
{
    // Bidirectional controls can make a name display in another order than it is stored. They are
    // format characters, so the category test below would not catch them.
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        return true;
    switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
        return true;
    default:
        break;
    }
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

bool isTrimmedScalar(char32_t c)
{
    return c == U'.' || c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029
        || QChar::category(c) == QChar::Separator_Space;
}

qsizetype utf8Bytes(QStringView text)
{
    return text.toUtf8().size();
}

char32_t firstScalar(QStringView text)
{
    return text.isEmpty() ? 0 : text.toUcs4().value(0);
}

// The character ending at the boundary list's last entry is white space or ".".
bool endsInGapOrDot(QStringView text, const std::vector<qsizetype> &bounds)
{
    if (bounds.size() < 2)
        return false;
    const QStringView last = text.sliced(bounds[bounds.size() - 2], bounds.back() - bounds[bounds.size() - 2]);
    const char32_t first = firstScalar(last);
    return first == U'.' || platform::isWhiteSpace(first);
}

} // namespace

// Replaces first, then trims both ends: " .a/b. " becomes "a-b". Text of dots and spaces alone
// gives an empty result, for which fitFileName() has a fallback.
QString sanitizeFileName(const QString &text)
{
    const QList<uint> scalars = text.toUcs4();
    std::vector<char32_t> out;
    out.reserve(static_cast<std::size_t>(scalars.size()));
    for (uint s : scalars)
        out.push_back(isReplacedScalar(char32_t(s)) ? U'-' : char32_t(s));
    std::size_t begin = 0;
    std::size_t end = out.size();
    while (begin < end && isTrimmedScalar(out[begin]))
        ++begin;
    while (end > begin && isTrimmedScalar(out[end - 1]))
        --end;
    return QString::fromUcs4(out.data() + begin, static_cast<qsizetype>(end - begin));
}

std::pair<QString, QString> splitFileExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension, so ".profile" stays whole; "a.tar.gz" splits into "a.tar"
    // and ".gz".
    if (dot <= 0)
        return { name, QString() };
    const QStringView candidate = QStringView(name).sliced(dot + 1);
    if (candidate.isEmpty() || utf8Bytes(candidate) > kMaxExtensionBytes)
        return { name, QString() };
    const std::vector<qsizetype> bounds = platform::graphemeBoundaries(candidate);
    if (static_cast<qsizetype>(bounds.size()) - 1 > kMaxExtensionCharacters)
        return { name, QString() };
    // White space after the last dot suggests a sentence, not an extension: "Notes v. 2" is all
    // base.
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
        if (platform::isWhiteSpace(firstScalar(candidate.sliced(bounds[k], bounds[k + 1] - bounds[k]))))
            return { name, QString() };
    return { name.left(dot), name.mid(dot) };
}

// The extension is paid for first: ".pdf" leaves the base 96 characters and 236 bytes.
QString fitFileName(const QString &base, const QString &extension)
{
    const qsizetype extensionCharacters = platform::graphemeCount(extension);
    const qsizetype byteLimit = kMaxBytes - utf8Bytes(extension);
    std::vector<qsizetype> bounds = platform::graphemeBoundaries(base);
    const qsizetype keep = std::max<qsizetype>(0, kMaxCharacters - extensionCharacters);
    if (static_cast<qsizetype>(bounds.size()) - 1 > keep)
        bounds.resize(static_cast<std::size_t>(keep) + 1);
    const QStringView view(base);
    qsizetype bytes = utf8Bytes(view.first(bounds.back()));
    // Drops whole characters from the end: 96 characters of 3 bytes each are 288 bytes, and 78 of
    // them, 234 bytes, remain under a limit of 236.
    while (bounds.size() > 1 && bytes > byteLimit) {
        const qsizetype from = bounds[bounds.size() - 2];
        bytes -= utf8Bytes(view.sliced(from, bounds.back() - from));
        bounds.pop_back();
    }
    while (endsInGapOrDot(view, bounds))
        bounds.pop_back();
    QString fitted = base.left(bounds.back());
    if (fitted.isEmpty())
        fitted = QStringLiteral("Adsız not");
    return fitted + extension;
}

// Composing first makes "é" equal to "e" with a combining accent; folding makes names that differ
// only in case collide.
QString fileNameKey(const QString &name)
{
    return platform::caseFolded(name.normalized(QString::NormalizationForm_C));
}

// The set holds keys, not names, and inserting both tests and reserves. After "a.pdf", "A.pdf"
// becomes "A (2).pdf"; the base is fitted anew for each number, as a longer one leaves it less
// room.
QString uniqueFileName(const QString &name, std::set<QString> &used)
{
    if (used.insert(fileNameKey(name)).second)
        return name;
    const auto [base, extension] = splitFileExtension(name);
    for (qint64 n = 2;; ++n) {
        const QString candidate = fitFileName(base, QStringLiteral(" (") + QString::number(n) + QStringLiteral(")") + extension);
        if (used.insert(fileNameKey(candidate)).second)
            return candidate;
    }
}

} // namespace pellum
