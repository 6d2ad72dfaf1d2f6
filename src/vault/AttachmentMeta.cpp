/*
 * Converts attachment descriptors between JSON and AttachmentMeta, and checks ids and normalizes
 * MIME types. Reading refuses the whole entry when id, name, mime or size is unusable, while an
 * unusable duration, width, height or thumb only moves to extra. Writing starts from extra and
 * lays the typed fields over it, so unknown keys and those refused values survive a round trip.
 */
#include "vault/AttachmentMeta.h"

#include "platform/Base64.h"

#include <QStringList>

#include <cmath>

namespace pellum {
namespace {

// Up to here a double tells neighbouring integers apart; 2^53 + 1 would already be read as 2^53,
// so larger input is refused rather than altered.
constexpr double kMaxSafeInteger = 9007199254740991.0; // 2^53 - 1
// Measured on the base64 text, not on the decoded bytes: 16384 characters decode to at most 12288
// bytes.
constexpr qsizetype kMaxThumbBytes = 16384;

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kMime = QStringLiteral("mime");
const QString kSize = QStringLiteral("size");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kDurationMs = QStringLiteral("durationMs");
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");
const QString kThumb = QStringLiteral("thumb");

std::optional<qint64> wholeNumber(const JSONValue &v, double minimum)
{
    const double *d = v.ifNumber();
    // NaN fails the rounding comparison because it is unequal to itself, and infinities fail a
    // range check, so the cast below sees only values that fit. With minimum 1, 640.0 passes while
    // 0 and 640.5 are refused.
    if (!d || std::nearbyint(*d) != *d || *d < minimum || *d > kMaxSafeInteger)
        return std::nullopt;
    return static_cast<qint64>(*d);
}

// An optional whole-number field: a valid value is taken, an invalid one goes
// to extra unchanged.
void readOptionalNumber(
    const JSONObject &object, const QString &key, double minimum, std::optional<qint64> &field, JSONObject &extra)
{
    const JSONValue *v = jsonLookup(object, key);
    if (!v)
        return;
    field = wholeNumber(*v, minimum);
    if (!field)
        extra.insert_or_assign(key, *v);
}

bool isValidThumb(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxThumbBytes)
        return false;
    auto decoded
        = platform::base64DecodeStrict(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    // The size test must precede the indexed reads: text that decodes to fewer than three bytes is
    // refused instead of read out of bounds.
    return decoded && decoded->size() >= 3 && (*decoded)[0] == 0xFF && (*decoded)[1] == 0xD8 && (*decoded)[2] == 0xFF;
}

} // namespace

// The keys that have a typed field. A new field needs its key here too, or fromJSON would also
// keep its value in extra.
const std::set<QString> &AttachmentMeta::knownKeys()
{
    static const std::set<QString> keys { kId, kName, kMime, kSize, kCreatedAt, kDurationMs, kWidth, kHeight, kThumb };
    return keys;
}

std::optional<AttachmentMeta> AttachmentMeta::fromJSON(const JSONValue &value)
{
    const JSONObject *object = value.ifObject();
    if (!object)
        return std::nullopt;
    AttachmentMeta meta;
    const JSONValue *id = jsonLookup(*object, kId);
    if (!id || !id->isString() || !isCanonicalAttachmentID(id->string()))
        return std::nullopt;
    meta.id = id->string();
    const JSONValue *name = jsonLookup(*object, kName);
    if (!name || !name->isString())
        return std::nullopt;
    meta.name = name->string();
    const JSONValue *mime = jsonLookup(*object, kMime);
    if (!mime || !mime->isString())
        return std::nullopt;
    meta.mime = mime->string();
    const JSONValue *size = jsonLookup(*object, kSize);
    auto sizeValue = size ? wholeNumber(*size, 0) : std::nullopt;
    if (!sizeValue)
        return std::nullopt;
    meta.size = *sizeValue;
    meta.createdAt = jsonStringOr(*object, kCreatedAt);

    // Must come before the optional fields are read, since they put refused values back under
    // known keys and this assignment would wipe them. A width of 0, for instance, is left out here
    // and then added to extra by readOptionalNumber.
    meta.extra = jsonWithout(*object, knownKeys());

    readOptionalNumber(*object, kDurationMs, 0, meta.durationMs, meta.extra);
    readOptionalNumber(*object, kWidth, 1, meta.width, meta.extra);
    readOptionalNumber(*object, kHeight, 1, meta.height, meta.extra);
    if (const JSONValue *thumb = jsonLookup(*object, kThumb)) {
        if (thumb->isString() && isValidThumb(thumb->string()))
            meta.thumb = thumb->string();
        else
            meta.extra.insert_or_assign(kThumb, *thumb);
    }
    return meta;
}

JSONValue AttachmentMeta::jsonValue() const
{
    // The typed fields get the last word: if a width was refused on reading and a valid one set
    // since, the new value replaces the old entry.
    JSONObject out = extra;
    out.insert_or_assign(kId, id);
    out.insert_or_assign(kName, name);
    out.insert_or_assign(kMime, mime);
    out.insert_or_assign(kSize, size);
    if (!createdAt.isEmpty())
        out.insert_or_assign(kCreatedAt, createdAt);
    if (durationMs)
        out.insert_or_assign(kDurationMs, *durationMs);
    if (width)
        out.insert_or_assign(kWidth, *width);
    if (height)
        out.insert_or_assign(kHeight, *height);
    if (thumb)
        out.insert_or_assign(kThumb, *thumb);
    return JSONValue(std::move(out));
}

bool isCanonicalAttachmentID(const QString &text)
{
    // Counting and comparing bytes also rules out non-ASCII text, whose UTF-8 bytes match neither
    // the hyphen nor the digit ranges.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const char c = utf8[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

QString normalizedMIMEType(const QString &mime)
{
    // "Image/PNG; q=1" gives "image/png". A piece holding just a space is not empty, so "
    // ;text/plain" picks that piece and ends as an empty string.
    const QStringList pieces = mime.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QString();
    const QList<uint> scalars = pieces.first().toUcs4();
    // Works on whole code points, so a surrogate pair is classified as one character. The category
    // covers the no-break space too, but line breaks are control characters and stay.
    const auto isGap = [](uint c) { return c == U'\t' || QChar::category(char32_t(c)) == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    while (begin < end && isGap(scalars.at(begin)))
        ++begin;
    while (end > begin && isGap(scalars.at(end - 1)))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData() + begin), end - begin).toLower();
}

} // namespace pellum
