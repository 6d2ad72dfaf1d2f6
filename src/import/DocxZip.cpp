/*
 * Reads entries out of a ZIP archive held in memory. parse() finds the end record, walks the
 * central directory and keeps each entry's method, compressed size and header offset under its
 * name; nothing is decompressed yet. data() then looks a name up, finds its bytes through the
 * local header and copies or inflates them. Sizes and offsets come from the archive itself, so
 * they are checked against the buffer before use. Output is bounded per call and by a budget that
 * all calls on one archive share, kept under a lock. Failures are thrown as ZipReadException, but
 * an unknown name gives an empty optional.
 */
#include "import/DocxZip.h"

#include "platform/Utf8.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace pellum {

const char *ZipReadException::what() const noexcept
{
    switch (error_) {
    case ZipReadError::notZip:
        return "not a ZIP archive";
    case ZipReadError::encrypted:
        return "encrypted ZIP entry";
    case ZipReadError::tooManyEntries:
        return "too many ZIP entries";
    case ZipReadError::tooLarge:
        return "ZIP entry too large";
    case ZipReadError::corrupt:
        return "damaged ZIP archive";
    case ZipReadError::unsupported:
        return "unsupported ZIP archive";
    }
    return "ZIP error";
}

namespace {

std::uint32_t le16(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}

std::uint32_t le32(const unsigned char *p)
{
    // Each byte is widened to unsigned before the shift: as a plain int, a top byte of 0x80 or
    // more would run into the sign bit. The bytes 50 4B 03 04 give 0x04034B50.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Frees zlib's state on every way out of the inflate loop, exceptions included. The flag is set
// only once inflateInit2 has succeeded, so inflateEnd never sees a stream that was not set up.
struct InflateStream {
    z_stream stream{};
    bool started = false;
    ~InflateStream()
    {
        if (started)
            inflateEnd(&stream);
    }
};

} // namespace

QByteArray inflateRawDeflate(QByteArrayView input, std::int64_t limit)
{
    // Even empty content takes a few bits in deflate, so input of no bytes is damaged.
    if (input.isEmpty())
        throw ZipReadException(ZipReadError::corrupt);
    InflateStream z;
    // Negative window bits select raw deflate, without zlib header or checksum, which is how ZIP
    // stores it; 15 allows the full 32 KiB window.
    if (inflateInit2(&z.stream, -15) != Z_OK)
        throw ZipReadException(ZipReadError::corrupt);
    z.started = true;

    // zlib counts in 32-bit units: feed at most 1 GiB at a time.
    const auto *next = reinterpret_cast<const unsigned char *>(input.data());
    std::int64_t remaining = input.size();
    constexpr std::int64_t chunk = std::int64_t(1) << 30;

    constexpr std::size_t step = 65'536;
    QByteArray result;
    std::int64_t total = 0;
    unsigned char buffer[step];
    for (;;) {
        if (z.stream.avail_in == 0 && remaining > 0) {
            const auto take = std::min(remaining, chunk);
            z.stream.next_in = const_cast<unsigned char *>(next);
            z.stream.avail_in = uInt(take);
            next += take;
            remaining -= take;
        }
        z.stream.next_out = buffer;
        z.stream.avail_out = uInt(step);
        const int status = inflate(&z.stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only says no progress was possible in this step; the
        // written count below decides whether the stream was cut short.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw ZipReadException(ZipReadError::corrupt);
        const auto written = std::int64_t(step - z.stream.avail_out);
        total += written;
        // Checked before appending, so the result never outgrows the limit. With a limit of
        // 100,000, a second full step brings the total to 131,072 and throws while only 65,536
        // bytes are held.
        if (total > limit)
            throw ZipReadException(ZipReadError::tooLarge);
        // A step without output is fine at the end of the stream, or when the next chunk of input
        // is still to be fed; otherwise the data stopped too early.
        if (written == 0) {
            if (status == Z_STREAM_END)
                break;
            if (z.stream.avail_in == 0 && remaining > 0)
                continue;
            throw ZipReadException(ZipReadError::corrupt);
        }
        result.append(reinterpret_cast<const char *>(buffer), qsizetype(written));
        if (status == Z_STREAM_END)
            break;
    }
    return result;
}

std::shared_ptr<DocxZip> DocxZip::parse(QByteArray bytes)
{
    std::shared_ptr<DocxZip> zip(new DocxZip);
    zip->bytes_ = std::move(bytes);
    const auto *data = reinterpret_cast<const unsigned char *>(zip->bytes_.constData());
    const std::int64_t count = zip->bytes_.size();
    if (count < 22)
        throw ZipReadException(ZipReadError::notZip);

    std::int64_t end = -1;
    // The end record is 22 bytes plus a comment of up to 65,535, so it starts at most 65,557 bytes
    // before the end. Searching backwards takes the last signature found.
    for (std::int64_t pos = count - 22, lowest = std::max<std::int64_t>(0, count - 65'557); pos >= lowest; --pos) {
        if (data[pos] == 0x50 && data[pos + 1] == 0x4B && data[pos + 2] == 0x05 && data[pos + 3] == 0x06) {
            end = pos;
            break;
        }
    }
    if (end < 0)
        throw ZipReadException(ZipReadError::notZip);

    const std::uint32_t total = le16(data + end + 10);
    const std::uint32_t directory = le32(data + end + 16);
    if (total > 10'000)
        throw ZipReadException(ZipReadError::tooManyEntries);
    // An offset of all ones is the ZIP64 sign that the real one is stored elsewhere.
    if (directory == 0xFFFF'FFFFu)
        throw ZipReadException(ZipReadError::unsupported);

    std::int64_t pos = directory;
    for (std::uint32_t i = 0; i < total; ++i) {
        if (pos < 0 || count - pos < 46 || le32(data + pos) != 0x0201'4B50u)
            throw ZipReadException(ZipReadError::corrupt);
        const unsigned char *record = data + pos;
        const std::uint32_t flags = le16(record + 8);
        const std::uint32_t nameLength = le16(record + 28);
        const std::uint32_t extraLength = le16(record + 30);
        const std::uint32_t commentLength = le16(record + 32);
        // Cut to what the buffer holds, so that a false name length cannot cause a read past the
        // end. The step to the next record still uses the full lengths, and the check at the top
        // of the loop catches an overshoot.
        const std::int64_t nameBytes = std::min<std::int64_t>(nameLength, count - pos - 46);
        const QString name = platform::decodeUtf8(
            QByteArrayView(reinterpret_cast<const char *>(record + 46), qsizetype(nameBytes)));
        // One encrypted entry rejects the whole archive.
        if (flags & 1u)
            throw ZipReadException(ZipReadError::encrypted);
        // If a name occurs twice, the later record replaces the earlier one.
        zip->entries_[name] = Entry{le16(record + 10), std::int64_t(le32(record + 20)), std::int64_t(le32(record + 42))};
        pos += 46 + std::int64_t(nameLength) + extraLength + commentLength;
    }
    return zip;
}

std::optional<QByteArray> DocxZip::data(const QString &name, std::int64_t limit)
{
    const auto found = entries_.constFind(name);
    if (found == entries_.constEnd())
        return std::nullopt;
    const Entry entry = *found;

    // Held until the return, so that two threads cannot both spend the same remaining budget.
    std::lock_guard guard(lock_);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes_.constData());
    const std::int64_t count = bytes_.size();
    if (entry.offset > count - 30 || le32(data + entry.offset) != 0x0403'4B50u)
        throw ZipReadException(ZipReadError::corrupt);
    // The name and extra lengths are taken from the local header, since its extra field may differ
    // in length from the one in the central directory.
    const std::int64_t start = entry.offset + 30 + le16(data + entry.offset + 26) + le16(data + entry.offset + 28);
    if (start > count || entry.compressed > count - start)
        throw ZipReadException(ZipReadError::corrupt);

    // The tighter of the caller's limit and what is left for the archive. Reading the same entry
    // again is charged again.
    const std::int64_t allowed = std::min(limit, archiveBudget - spent_);
    const QByteArrayView raw(bytes_.constData() + start, qsizetype(entry.compressed));
    QByteArray result;
    if (entry.method == 8) {
        result = inflateRawDeflate(raw, allowed);
    } else if (entry.method == 0) {
        if (entry.compressed > allowed)
            throw ZipReadException(ZipReadError::tooLarge);
        result = raw.toByteArray();
    } else {
        throw ZipReadException(ZipReadError::unsupported);
    }
    spent_ += result.size();
    return result;
}

std::int64_t DocxZip::spent() const
{
    std::lock_guard guard(lock_);
    return spent_;
}

} // namespace pellum
