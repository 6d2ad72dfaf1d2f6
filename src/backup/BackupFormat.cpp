/*
 * Writes and reads the encrypted backup file as a stream of sealed chunks. On the way out, records
 * are framed, gathered into a pending chunk, sealed and passed to a sink; on the way in,
 * `BackupPlainStream` opens the chunks and `BackupReader` parses records from the plain bytes. The
 * chunk index and final flag are not stored: both sides work them out and authenticate them, so
 * they must count alike. A writer must emit the manifest, items, attachments and end record in
 * that order and then call `finish()`, since `readLoop` accepts no other order.
 */
#include "backup/BackupFormat.h"

#include "attachments/AttachmentFiles.h"
#include "backup/BackupError.h"
#include "platform/Crypto.h"
#include "vault/AttachmentMeta.h"
#include "vault/ISODate.h"
#include "vault/JSONValue.h"
#include "vault/PurposeLabels.h"
#include "vault/StoredItem.h"

#include <QDateTime>

#include <cmath>
#include <map>
#include <set>

namespace pellum {

namespace {

// `[[noreturn]]` lets code after a check rely on its values being present, and lets `decodeItem`
// end on this call without a return.
[[noreturn]] void corrupt()
{
    throw BackupException(BackupError::corrupt);
}

std::span<const std::uint8_t> bytesOf(QByteArrayView bytes)
{
    return { reinterpret_cast<const std::uint8_t *>(bytes.data()), static_cast<std::size_t>(bytes.size()) };
}

} // namespace

// ---- Header and key ---------------------------------------------------------

BackupHeader BackupHeader::make(std::uint32_t iterations, const QByteArray &salt)
{
    BackupHeader header;
    header.iterations = iterations;
    header.salt = salt;
    header.bytes = QByteArray(kBackupMagic, 8);
    header.bytes.append(char(1));
    // Big-endian, highest byte first: 600,000 is 0x000927C0 and is stored as 00 09 27 C0.
    for (int shift = 24; shift >= 0; shift -= 8)
        header.bytes.append(static_cast<char>((iterations >> shift) & 0xff));
    header.bytes.append(salt);
    return header;
}

BackupHeader BackupHeader::parse(QByteArrayView bytes)
{
    if (bytes.size() < 9 || bytes.first(8) != QByteArrayView(kBackupMagic, 8))
        throw BackupException(BackupError::wrongPasswordOrCorrupt);
    // The version is judged before the total length, so a later format with a header of another
    // size is still reported as newer and not as a wrong password.
    if (static_cast<std::uint8_t>(bytes[8]) != 1)
        throw BackupException(BackupError::newerVersion);
    if (bytes.size() != kBackupHeaderSize)
        throw BackupException(BackupError::wrongPasswordOrCorrupt);
    std::uint32_t iterations = 0;
    for (int i = 9; i < 13; ++i)
        iterations = (iterations << 8) | static_cast<std::uint8_t>(bytes[i]);
    // Both limits are inclusive. A lower count would make passwords cheaper to guess, and a higher
    // one in a damaged header could keep the derivation busy for very long.
    if (iterations < kBackupIterations || iterations > kBackupMaxIterations)
        throw BackupException(BackupError::wrongPasswordOrCorrupt);
    // Bytes 13 to 44 are the 32-byte salt. Every other field has been checked, so rebuilding gives
    // exactly the bytes that were read, which the associated data depends on.
    return make(iterations, bytes.sliced(13).toByteArray());
}

QString BackupHeader::hex() const
{
    return QString::fromLatin1(bytes.toHex());
}

SymmetricKey deriveBackupKey(const QString &password, const BackupHeader &header)
{
    // The intermediate bytes wipe themselves when they go out of scope.
    const SymmetricKey stretched = pbkdf2(password, bytesOf(header.salt), header.iterations);
    return hkdf(stretched, QString::fromLatin1(labels::kBackup));
}

QByteArray backupHeaderAAD(const QString &headerHex, std::uint64_t index, bool final)
{
    // The first chunk of a longer file ends in ":0:0", a lone chunk in ":0:1". Because of the
    // index and flag, chunks that are reordered, or cut off at a chunk boundary, fail to open.
    QByteArray aad(labels::kBackup);
    aad += ':';
    aad += headerHex.toLatin1();
    aad += ':';
    aad += QByteArray::number(static_cast<qulonglong>(index));
    aad += final ? ":1" : ":0";
    return aad;
}

QByteArray backupRecordFrame(BackupRecordKind kind, std::uint64_t length)
{
    QByteArray frame;
    frame.reserve(kBackupFrameSize);
    frame.append(static_cast<char>(kind));
    // An item of 300 bytes gets the frame 02 00 00 00 00 00 00 01 2C: the kind, then the length in
    // eight bytes.
    for (int shift = 56; shift >= 0; shift -= 8)
        frame.append(static_cast<char>((length >> shift) & 0xff));
    return frame;
}

QString defaultBackupFileName(Date date, const QTimeZone &zone)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(date.clamped().wholeMilliseconds(), zone);
    const QDate day = when.date();
    // A date without a valid day gives the name 0000-00-00 instead of failing.
    const int year = day.isValid() ? day.year() : 0;
    const int month = day.isValid() ? day.month() : 0;
    const int dayOfMonth = day.isValid() ? day.day() : 0;
    return QStringLiteral("Pellum yedek %1-%2-%3.nuvora")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(dayOfMonth, 2, 10, QLatin1Char('0'));
}

// ---- Records ----------------------------------------------------------------

QByteArray backupManifestJSON(const BackupManifest &manifest)
{
    // The manifest is the first record, so these counts must be known before any item is written;
    // `readLoop` compares them with what it finds.
    JSONObject object;
    object[QStringLiteral("format")] = manifest.format;
    object[QStringLiteral("version")] = manifest.version;
    object[QStringLiteral("createdAt")] = manifest.createdAt;
    object[QStringLiteral("notes")] = manifest.notes;
    object[QStringLiteral("passwords")] = manifest.passwords;
    object[QStringLiteral("attachments")] = manifest.attachments;
    object[QStringLiteral("missingAttachments")] = manifest.missingAttachments;
    return JSONValue(object).serialize();
}

QByteArray backupItemRecord(const QString &id, const QString &kind, const QByteArray &dataJSON)
{
    QByteArray record = "{\"id\":";
    record += JSONValue(id).serialize();
    record += ",\"kind\":";
    record += JSONValue(kind).serialize();
    record += ",\"data\":";
    // The data is inserted unparsed, so it must already be a valid JSON object, or `decodeItem`
    // will reject the record.
    record += dataJSON;
    record += '}';
    return record;
}

// ---- Writing ----------------------------------------------------------------

BackupStreamWriter::BackupStreamWriter(
    const BackupHeader &header, SymmetricKey key, Sink sink, BackupNonceSource nonces)
    : headerHex_(header.hex())
    , key_(std::move(key))
    , sink_(std::move(sink))
    , nonces_(std::move(nonces))
{
    // Room for a whole chunk is taken up front, because growing the buffer would leave plain bytes
    // in a freed block that no wipe reaches.
    pending_.reserve(kBackupChunkSize);
}

BackupStreamWriter::~BackupStreamWriter()
{
    wipeBytes(pending_);
}

void BackupStreamWriter::write(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        // A full chunk is sealed only when more bytes arrive, since until then it may be the final
        // one. After exactly 1,048,576 bytes it stays pending for `finish()`; one byte more seals
        // it as not final and leaves a last chunk of one byte.
        if (pending_.size() == kBackupChunkSize)
            sealChunk(false);
        const qsizetype room = kBackupChunkSize - pending_.size();
        const qsizetype take = std::min(room, bytes.size() - at);
        pending_.append(bytes.data() + at, take);
        at += take;
    }
    plainBytes_ += static_cast<std::uint64_t>(bytes.size());
}

void BackupStreamWriter::writeRecord(BackupRecordKind kind, QByteArrayView payload)
{
    // The payload must be in memory as a whole. A long one can instead go through `write` as a
    // frame and then pieces, provided they add up to the framed length.
    write(backupRecordFrame(kind, static_cast<std::uint64_t>(payload.size())));
    write(payload);
}

void BackupStreamWriter::finish()
{
    if (finished_ || pending_.isEmpty())
        throw CryptoException(CryptoError::badFormat);
    // Set before sealing, so that a failure in the sink cannot be followed by a second final
    // chunk.
    finished_ = true;
    sealChunk(true);
}

void BackupStreamWriter::sealChunk(bool final)
{
    if (key_.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
    std::array<std::uint8_t, 12> nonce {};
    // AES-GCM breaks down if a nonce repeats under one key, so a supplied source must give a
    // different value for each index.
    if (nonces_) {
        nonce = nonces_(index_);
    } else {
        const platform::Bytes random = platform::randomBytes(nonce.size());
        std::copy(random.begin(), random.end(), nonce.begin());
    }
    const QByteArray aad = backupHeaderAAD(headerHex_, index_, final);
    // A box is the 12-byte nonce, the ciphertext and the 16-byte tag, so 1,000 plain bytes become
    // 1,028.
    box_.resize(pending_.size() + 28);
    std::copy(nonce.begin(), nonce.end(), reinterpret_cast<std::uint8_t *>(box_.data()));
    platform::aesGcmSealInto(key_, nonce, bytesOf(pending_), bytesOf(aad),
        reinterpret_cast<std::uint8_t *>(box_.data()) + nonce.size());
    // The sink must write out or copy the bytes before it returns, as the next chunk overwrites
    // this buffer.
    sink_(box_);
    ++index_;
    // Wiped first, because `resize(0)` alone would leave the plain bytes in the allocation that is
    // kept.
    wipeBytes(pending_);
    pending_.resize(0);
}

// ---- Reading ----------------------------------------------------------------

BackupPlainStream::BackupPlainStream(int fd, std::uint64_t fileLength, QString headerHex, SymmetricKey key,
    const BackupStop *stop, AttachmentFileSystem *fs)
    : fd_(fd)
    , fileLength_(fileLength)
    , headerHex_(std::move(headerHex))
    , key_(std::move(key))
    , stop_(stop)
    , fs_(fs ? fs : &AttachmentFileSystem::standard())
{ }

BackupPlainStream::~BackupPlainStream()
{
    wipeBytes(current_);
}

bool BackupPlainStream::nextChunk()
{
    if (stop_)
        stop_->check();
    const std::uint64_t remaining = position_ < fileLength_ ? fileLength_ - position_ : 0;
    // Once the first chunk has opened, the password is known to be right, so any later failure
    // means damage.
    const BackupError failure = index_ == 0 ? BackupError::wrongPasswordOrCorrupt : BackupError::corrupt;
    if (remaining == 0) {
        if (index_ == 0)
            throw BackupException(failure);
        return false;
    }
    // 28 bytes are nonce and tag alone, and the writer never seals an empty chunk.
    if (remaining <= 28)
        throw BackupException(failure);
    // With 2,000,000 bytes left, this box is a full one of 1,048,604 and not final; the 951,396
    // after it form the final box, holding 951,368 plain bytes.
    const bool final = remaining <= static_cast<std::uint64_t>(kBackupBoxSize);
    const qint64 boxLength = final ? static_cast<qint64>(remaining) : kBackupBoxSize;
    const QByteArray aad = backupHeaderAAD(headerHex_, index_, final);
    QByteArray box;
    try {
        box = readFully(boxLength, fd_, *fs_);
    } catch (const std::exception &) {
        throw BackupException(failure);
    }
    if (box.size() != boxLength)
        throw BackupException(failure);
    const auto *raw = reinterpret_cast<const std::uint8_t *>(box.constData());
    const std::size_t cipherLength = static_cast<std::size_t>(boxLength) - 28;
    wipeBytes(current_);
    current_ = QByteArray(static_cast<qsizetype>(cipherLength), Qt::Uninitialized);
    const bool opened = platform::aesGcmOpenInto(key_, { raw, 12 }, { raw + 12, cipherLength },
        { raw + 12 + cipherLength, 16 }, bytesOf(aad), reinterpret_cast<std::uint8_t *>(current_.data()));
    // The output buffer is dropped when the tag does not match, so unauthenticated bytes never
    // reach a caller.
    if (!opened) {
        current_.clear();
        offset_ = 0;
        throw BackupException(failure);
    }
    offset_ = 0;
    // Counts whole boxes read from the file, not plain bytes handed out, and moves only after the
    // box has opened.
    position_ += static_cast<std::uint64_t>(boxLength);
    ++index_;
    return true;
}

// Returns what the current chunk still holds, up to `count`, so callers must loop. None means the
// file ended after a valid chunk. The piece is a copy, which the caller has to wipe if it is
// sensitive.
std::optional<QByteArray> BackupPlainStream::readUpTo(qsizetype count)
{
    if (offset_ >= current_.size()) {
        if (!nextChunk())
            return std::nullopt;
    }
    const qsizetype take = std::min(count, current_.size() - offset_);
    QByteArray piece = current_.sliced(offset_, take);
    offset_ += take;
    return piece;
}

QByteArray BackupPlainStream::readExactly(qsizetype count)
{
    QByteArray out;
    // Memory is taken before a single byte is read, so callers must limit `count` first.
    out.reserve(count);
    while (out.size() < count) {
        std::optional<QByteArray> piece = readUpTo(count - out.size());
        if (!piece)
            corrupt();
        out.append(*piece);
        wipeBytes(*piece);
    }
    return out;
}

bool BackupPlainStream::isAtEnd() const
{
    return offset_ >= current_.size() && position_ >= fileLength_;
}

std::uint64_t BackupPlainStream::plainBytesLeftAtMost() const
{
    const std::uint64_t inChunk = static_cast<std::uint64_t>(current_.size() - offset_);
    // An upper bound, since nonces and tags are counted as plain bytes: 100 bytes left in the
    // chunk and a last box of 528 give 628, though only 600 can follow.
    return inChunk + (position_ < fileLength_ ? fileLength_ - position_ : 0);
}

namespace BackupReader {

Frame readFrame(BackupPlainStream &stream)
{
    QByteArray bytes;
    // A frame may straddle two chunks, for example with four bytes in one and five in the next.
    while (bytes.size() < kBackupFrameSize) {
        const std::optional<QByteArray> piece = stream.readUpTo(kBackupFrameSize - bytes.size());
        if (!piece)
            corrupt();
        bytes.append(*piece);
    }
    Frame frame {};
    frame.rawKind = static_cast<std::uint8_t>(bytes[0]);
    frame.kind = static_cast<BackupRecordKind>(frame.rawKind);
    frame.length = 0;
    for (int i = 1; i < kBackupFrameSize; ++i)
        frame.length = (frame.length << 8) | static_cast<std::uint8_t>(bytes[i]);
    return frame;
}

namespace {

std::optional<qint64> wholeNumber(const JSONObject &object, const char *key)
{
    const JSONValue *value = jsonLookup(object, QString::fromLatin1(key));
    if (!value || !value->isNumber())
        return std::nullopt;
    const double number = value->number();
    // 9.0e15 lies just under 2^53, below which a double holds every whole number exactly. So 3.0
    // passes as 3, while 3.5 is refused.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

const QString *text(const JSONObject &object, const char *key)
{
    const JSONValue *value = jsonLookup(object, QString::fromLatin1(key));
    return value ? value->ifString() : nullptr;
}

} // namespace

BackupManifest readManifest(QByteArrayView bytes)
{
    const std::optional<JSONValue> parsed = JSONValue::parse(bytes);
    if (!parsed || !parsed->isObject())
        corrupt();
    const JSONObject &object = parsed->object();
    const QString *format = text(object, "format");
    const QString *createdAt = text(object, "createdAt");
    const std::optional<qint64> version = wholeNumber(object, "version");
    const std::optional<qint64> notes = wholeNumber(object, "notes");
    const std::optional<qint64> passwords = wholeNumber(object, "passwords");
    const std::optional<qint64> attachments = wholeNumber(object, "attachments");
    const std::optional<qint64> missing = wholeNumber(object, "missingAttachments");
    if (!format || !createdAt || !version || !notes || !passwords || !attachments || !missing)
        corrupt();
    if (*format != QStringLiteral("nuvora-backup") || *version != 1)
        corrupt();
    if (*notes < 0 || *passwords < 0 || *attachments < 0 || *missing < 0)
        corrupt();
    return { *format, *version, *createdAt, *notes, *passwords, *attachments, *missing };
}

BackupItem decodeItem(QByteArrayView bytes)
{
    const std::optional<JSONValue> parsed = JSONValue::parse(bytes);
    if (!parsed || !parsed->isObject())
        corrupt();
    const JSONObject &object = parsed->object();
    const QString *id = text(object, "id");
    const QString *kind = text(object, "kind");
    if (!id || !kind || !isCanonicalAttachmentID(*id))
        corrupt();
    const JSONValue *data = jsonLookup(object, QStringLiteral("data"));
    if (!data || !data->isObject())
        corrupt();
    if (*kind == kinds::note) {
        NotePayload payload = NotePayload::fromObject(data->object());
        if (const JSONValue *raw = jsonLookup(data->object(), QStringLiteral("attachments"))) {
            // If parsing dropped an entry, the sizes differ, as with three in the file and two in
            // the payload. The backup is then refused instead of losing an attachment silently.
            if (!raw->isArray() || raw->array().size() != payload.attachments.size())
                corrupt();
        }
        if (!payload.invalidAttachments.empty())
            corrupt();
        return { *id, std::move(payload) };
    }
    if (*kind == kinds::password)
        return { *id, PasswordPayload::fromObject(data->object()) };
    corrupt();
}

BackupManifest readLoop(BackupPlainStream &stream, const ItemsCallback &itemsCallback,
    const AttachmentCallback &attachmentCallback)
{
    Frame frame = readFrame(stream);
    // The limit is checked before `readExactly`, which would otherwise reserve whatever length the
    // file claims.
    if (frame.kind != BackupRecordKind::manifest || frame.length > kBackupRecordLimit)
        corrupt();
    QByteArray manifestBytes = stream.readExactly(static_cast<qsizetype>(frame.length));
    const BackupManifest manifest = readManifest(manifestBytes);

    std::vector<BackupItem> items;
    std::set<QString> itemIDs;
    // Several notes may name the same attachment. Differing sizes are noted here and refused only
    // if a record for that attachment turns up.
    std::map<QString, std::set<qint64>> declaredSizes;
    qint64 notes = 0;
    qint64 passwords = 0;
    frame = readFrame(stream);
    while (frame.rawKind == static_cast<std::uint8_t>(BackupRecordKind::item)) {
        if (frame.length > kBackupRecordLimit)
            corrupt();
        QByteArray record = stream.readExactly(static_cast<qsizetype>(frame.length));
        BackupItem item = decodeItem(record);
        wipeBytes(record);
        if (!itemIDs.insert(item.id).second)
            corrupt();
        if (item.isNote()) {
            ++notes;
            for (const AttachmentMeta &meta : item.note().attachments)
                declaredSizes[meta.id].insert(meta.size);
        } else {
            ++passwords;
        }
        items.push_back(std::move(item));
        frame = readFrame(stream);
    }
    if (notes != manifest.notes || passwords != manifest.passwords)
        corrupt();
    // The counts match by now, but later records can still prove corrupt, so the items are not
    // final until `readLoop` returns. Nothing below reads the list, so the callback may move items
    // out of it.
    itemsCallback(manifest, items);

    std::set<QString> attachmentIDs;
    while (frame.rawKind == static_cast<std::uint8_t>(BackupRecordKind::attachment)) {
        if (frame.length < static_cast<std::uint64_t>(kBackupIDSize))
            corrupt();
        // Checked against what the file can still hold before any conversion.
        if (frame.length > stream.plainBytesLeftAtMost())
            corrupt();
        const QString id = QString::fromUtf8(stream.readExactly(kBackupIDSize));
        if (!isCanonicalAttachmentID(id) || !attachmentIDs.insert(id).second)
            corrupt();
        // The framed length includes the 36-byte id: 1,036 means 1,000 bytes of content, and 36 an
        // empty attachment.
        const qint64 size = static_cast<qint64>(frame.length) - kBackupIDSize;
        if (const auto declared = declaredSizes.find(id); declared != declaredSizes.end()) {
            if (declared->second.size() != 1 || *declared->second.begin() != size)
                corrupt();
        }
        // A null sink skips the attachment, but its bytes are still read and authenticated. If
        // reading fails, the sink is destroyed without `finish()`, which marks its content as
        // incomplete.
        std::unique_ptr<BackupChunkSink> sink = attachmentCallback(id, size);
        qint64 left = size;
        while (left > 0) {
            std::optional<QByteArray> piece = stream.readUpTo(static_cast<qsizetype>(std::min(left, kBackupChunkSize)));
            if (!piece)
                corrupt();
            if (sink)
                sink->write(*piece);
            left -= piece->size();
            wipeBytes(*piece);
        }
        if (sink)
            sink->finish();
        frame = readFrame(stream);
    }
    // Also catches records out of order: an item after an attachment ends the loop above and fails
    // here.
    if (frame.kind != BackupRecordKind::end || frame.rawKind != 0 || frame.length != 0 || !stream.isAtEnd())
        corrupt();
    // If notes name A, B and C and the file holds A and D, the manifest must say two attachments
    // and two missing.
    qint64 missing = 0;
    for (const auto &[id, sizes] : declaredSizes) {
        if (!attachmentIDs.contains(id))
            ++missing;
    }
    if (static_cast<qint64>(attachmentIDs.size()) != manifest.attachments || missing != manifest.missingAttachments)
        corrupt();
    return manifest;
}

} // namespace BackupReader

} // namespace pellum
