/*
 * Reads an authenticator export from its address down to single codes. decodeMigrationURI turns
 * the address into payload bytes, parseMigrationPayload walks the outer message and hands each
 * embedded one to parseOtpParameters. Both walks share ProtoReader, whose position only moves
 * forward, and they must read or skip a field's value right after its key, or the next key would
 * be taken from the middle of a value. Broken wire data ends a walk with nothing, while an
 * embedded message that gives no code is only counted.
 */
#include "passwordio/MigrationPayload.h"

#include "passwords/OtpauthCode.h"
#include "passwords/TOTP.h"
#include "platform/UnicodeText.h"

#include <QStringDecoder>

#include <span>

namespace pellum {

namespace {

// Standard base64 with the alphabet and padding checked; bits left over in
// the last character are not (an encoder may leave them set).
std::optional<QByteArray> decodeBase64Lenient(const QByteArray &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    // At most two "=" count as padding. A third, as in "A===", stays in the range of the loop,
    // where value() refuses it.
    qsizetype padding = 0;
    if (text.endsWith("=="))
        padding = 2;
    else if (text.endsWith('='))
        padding = 1;
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        const int v = value(text[i]);
        if (v < 0)
            return std::nullopt;
        // Six bits enter per character and a byte leaves once eight are there. "TWE=" brings 18
        // bits: two bytes, "Ma", go out and the last two bits are dropped. Older bits may run off
        // the top, as the mask takes just the lowest eight after the shift.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.append(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// The wire type alone tells how long a value is, which is what lets a field with an unknown number
// be skipped.
struct ProtoKey {
    std::uint64_t field;
    unsigned wireType;
};

std::optional<ProtoKey> readProtoKey(ProtoReader &reader)
{
    const auto key = reader.readVarint();
    // A key is the field number times 8 plus the wire type: 0x0A is field 1 with type 2. Keys
    // below 8 would mean field 0, which is not a valid number; the upper bound keeps the number
    // below 2^31.
    if (!key || *key < 8 || *key >= (std::uint64_t(1) << 34))
        return std::nullopt;
    return ProtoKey { *key >> 3, static_cast<unsigned>(*key & 7) };
}

bool skipProtoField(ProtoReader &reader, unsigned wireType)
{
    switch (wireType) {
    case 0:
        return reader.readVarint().has_value();
    case 1:
    case 5: {
        const qsizetype width = wireType == 1 ? 8 : 4;
        // Compares with what is left instead of adding to position, which therefore never passes
        // the end.
        if (reader.bytes.size() - reader.position < width)
            return false;
        reader.position += width;
        return true;
    }
    case 2:
        return reader.readLengthDelimited().has_value();
    default:
        return false; // groups and undefined types
    }
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of being held back for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The error state is meaningful only now: decode() does its work when its result is converted
    // to the QString.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<std::uint64_t> ProtoReader::readVarint()
{
    std::uint64_t value = 0;
    // Each byte carries seven bits, lowest group first, and its top bit says that more follow:
    // 0xAC 0x02 is 44 + 2 * 128 = 300. Nine bytes fill 63 bits, so the tenth can add just one.
    for (int i = 0; i < 10; ++i) {
        if (position >= bytes.size())
            return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(bytes[position++]);
        if (i < 9)
            value |= std::uint64_t(byte & 0x7F) << (7 * i);
        else
            value |= std::uint64_t(byte & 0x01) << 63;
        if ((byte & 0x80) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<QByteArrayView> ProtoReader::readLengthDelimited()
{
    const auto length = readVarint();
    if (!length)
        return std::nullopt;
    // The length is compared while still unsigned; cast first, a huge one could turn negative and
    // pass the check.
    const auto remaining = static_cast<std::uint64_t>(bytes.size() - position);
    if (*length > remaining)
        return std::nullopt;
    const QByteArrayView piece = bytes.sliced(position, static_cast<qsizetype>(*length));
    position += static_cast<qsizetype>(*length);
    return piece;
}

std::optional<QByteArray> decodeMigrationURI(const QString &text)
{
    const auto parts = splitURIParts(text);
    if (!parts || parts->host != u"offline")
        return std::nullopt;
    const auto items = parseQueryItems(parts->query);
    if (!items)
        return std::nullopt;
    QString data = items->value(QStringLiteral("data"));
    if (data.isEmpty())
        return std::nullopt;
    // decodeBase64Lenient knows only the standard alphabet, so the other spellings are mapped to
    // it first.
    data.replace(u' ', u'+').replace(u'-', u'+').replace(u'_', u'/');
    QByteArray ascii = data.toUtf8();
    // Restores omitted padding: six characters get two "=", while a length already divisible by
    // four stays as it is.
    while (ascii.size() % 4 != 0)
        ascii.append('=');
    return decodeBase64Lenient(ascii);
}

std::optional<OTPParseResult> parseMigrationPayload(QByteArrayView bytes)
{
    OTPParseResult result;
    std::uint64_t batchSize = 0;
    std::uint64_t batchIndex = 0;
    ProtoReader reader { bytes, 0 };
    while (!reader.atEnd()) {
        const auto key = readProtoKey(reader);
        if (!key)
            return std::nullopt;
        if (key->field == 1 && key->wireType == 2) {
            const auto message = reader.readLengthDelimited();
            if (!message)
                return std::nullopt;
            // The message's length was read whole, so the walk can go on behind it even when its
            // content gives no code.
            if (auto code = parseOtpParameters(*message))
                result.codes.push_back(std::move(*code));
            else
                ++result.skipped;
        } else if ((key->field == 3 || key->field == 4) && key->wireType == 0) {
            // A repeated field overwrites the earlier value. The same field number with another
            // wire type goes to skipProtoField instead.
            const auto value = reader.readVarint();
            if (!value)
                return std::nullopt;
            (key->field == 3 ? batchSize : batchIndex) = *value;
        } else if (!skipProtoField(reader, key->wireType)) {
            return std::nullopt;
        }
    }
    // Read as signed 64-bit numbers, never narrowed.
    const auto size = static_cast<qint64>(batchSize);
    const auto index = static_cast<qint64>(batchIndex);
    // A batch is reported only for a real split with a position inside it: size 3 with index 2 is
    // the last part, while size 1 or index 3 of 3 leaves it unset.
    if (size >= 2 && index >= 0 && index < size)
        result.batch = OTPBatch { index, size };
    return result;
}

std::optional<OTPCode> parseOtpParameters(QByteArrayView bytes)
{
    // A view into the caller's bytes; the secret is not copied until it is encoded below.
    QByteArrayView secret;
    QString name;
    QString issuer;
    std::uint64_t algorithm = 0;
    std::uint64_t digits = 0;
    std::uint64_t type = 0;
    ProtoReader reader { bytes, 0 };
    while (!reader.atEnd()) {
        const auto key = readProtoKey(reader);
        if (!key)
            return std::nullopt;
        if (key->field >= 1 && key->field <= 3 && key->wireType == 2) {
            const auto value = reader.readLengthDelimited();
            if (!value)
                return std::nullopt;
            if (key->field == 1) {
                secret = *value;
            } else {
                auto text = strictUtf8(*value);
                if (!text)
                    return std::nullopt;
                (key->field == 2 ? name : issuer) = std::move(*text);
            }
        } else if (key->field >= 4 && key->field <= 6 && key->wireType == 0) {
            const auto value = reader.readVarint();
            if (!value)
                return std::nullopt;
            (key->field == 4 ? algorithm : key->field == 5 ? digits : type) = *value;
        } else if (!skipProtoField(reader, key->wireType)) {
            return std::nullopt;
        }
    }
    // Fields that never came are still 0 here. That refuses a message without type or algorithm,
    // but a missing digit count passes and becomes six digits.
    if (type != 2 || secret.isEmpty() || algorithm < 1 || algorithm > 3 || digits > 2)
        return std::nullopt;

    issuer = platform::trimmedWhiteSpace(issuer);
    name = platform::trimmedWhiteSpace(name);
    // Drops an issuer repeated in the name: issuer "Acme" and name "Acme:ann" leave "ann". Both
    // are trimmed before, since outer spaces would hide the match.
    if (!issuer.isEmpty() && name.startsWith(issuer + u':'))
        name = name.sliced(issuer.size() + 1);
    const auto *raw = reinterpret_cast<const std::uint8_t *>(secret.data());
    // The payload holds the secret as raw bytes, whereas the code stores Base32 text, so it is
    // encoded and then passes through cleanBase32Secret.
    const auto cleaned = cleanBase32Secret(base32Encode(std::span(raw, static_cast<std::size_t>(secret.size()))));
    if (!cleaned)
        return std::nullopt;

    OTPCode code;
    std::tie(code.issuer, code.account) = settleIssuerAndAccount(issuer, name);
    code.secret = *cleaned;
    code.algorithm = algorithm == 1 ? TOTPAlgorithm::sha1
        : algorithm == 2            ? TOTPAlgorithm::sha256
                                    : TOTPAlgorithm::sha512;
    code.digits = digits == 2 ? 8 : 6;
    // No period is read from the message, so each code gets 30.
    code.period = 30;
    return code;
}

QString otpBatchProgressText(qint64 index, qint64 size)
{
    // The index counts from 0 and the text from 1: index 1 of 3 shows "2/3" and asks for the next
    // part.
    const qint64 part = index + 1;
    const QString numbers = QString::number(part) + u'/' + QString::number(size);
    return part >= size ? numbers + QStringLiteral(". QR okundu")
                        : numbers + QStringLiteral(". QR okundu, sıradakini okut");
}

} // namespace pellum
