/*
 * Writes a ZIP archive of uncompressed entries: a header and raw bytes for each, then the central
 * directory at the end. Adding an entry puts down a header with zero checksum and size, streams
 * the body behind it, then overwrites that header once both values are known. position_ is the
 * append offset shared by these writes, and entries_ keeps what the directory will need. finish
 * must come once, after the last entry, since it alone writes the directory.
 */
#include "documents/ZipWriter.h"

#include "documents/ExportJob.h"
#include "platform/FileCalls.h"
#include "sync/CancellationError.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace pellum {
namespace {

// Low byte first on any host; bits above the sixteenth are dropped, so callers must pass values
// that fit.
void put16(QByteArray &out, std::uint32_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

void put32(QByteArray &out, std::uint32_t v)
{
    // Low half first: 0x04034B50 becomes the bytes 50 4B 03 04, which start with "PK".
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The length depends only on the name (30 bytes plus its UTF-8 bytes), which lets add overwrite
// the first header without touching the data behind it.
QByteArray localHeader(const QByteArray &name, DOSDateTime stamp, std::uint32_t crc, std::uint32_t size)
{
    QByteArray h;
    h.reserve(30 + name.size());
    put32(h, 0x04034B50);
    put16(h, 20);
    // Bit 11 declares the name as UTF-8, matching the encoding used in add.
    put16(h, 0x0800);
    // Method 0 is stored, so the compressed and uncompressed sizes below are the same number.
    put16(h, 0);
    put16(h, stamp.time);
    put16(h, stamp.date);
    put32(h, crc);
    put32(h, size);
    put32(h, size);
    put16(h, static_cast<std::uint32_t>(name.size()));
    put16(h, 0);
    h.append(name);
    return h;
}

} // namespace

const char *ZipError::what() const noexcept
{
    switch (kind_) {
    case Kind::invalidName:
        return "zip: invalid entry name";
    case Kind::duplicateName:
        return "zip: duplicate entry name";
    case Kind::finished:
        return "zip: archive already finished";
    }
    return "zip";
}

// The running value is the uninverted register: start with 0xFFFFFFFF and invert the last result,
// as add does. Chunk boundaries do not affect the checksum.
std::uint32_t crc32Update(std::uint32_t running, QByteArrayView bytes)
{
    // zlib's crc32 takes and returns the finished (inverted) value.
    uLong crc = ~running & 0xFFFFFFFFu;
    const auto *data = reinterpret_cast<const Bytef *>(bytes.data());
    qsizetype left = bytes.size();
    while (left > 0) {
        // zlib takes a 32-bit length, so larger input goes in steps of 1 GiB.
        const uInt step = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
        crc = ::crc32(crc, data, step);
        data += step;
        left -= step;
    }
    return ~static_cast<std::uint32_t>(crc);
}

// Local time, as ZIP readers expect. No moment, or one before 1980, gives the default stamp.
DOSDateTime dosDateTime(std::optional<Date> moment)
{
    if (!moment)
        return {};
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(moment->clamped().wholeMilliseconds()).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980)
        return {};
    // The year has seven bits counted from 1980, so 2107 is the last that fits.
    const int year = std::min(d.year(), 2107);
    DOSDateTime out;
    // Seconds are halved to fit five bits: 13:45:31 gives 26624 + 1440 + 15 = 28079 and reads back
    // as 13:45:30.
    out.time = static_cast<std::uint16_t>(t.hour() * 2048 + t.minute() * 32 + t.second() / 2);
    out.date = static_cast<std::uint16_t>((year - 1980) * 512 + d.month() * 32 + d.day());
    return out;
}

ZipWriter::ZipWriter(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // A fresh file every time: O_TRUNC would keep an old file's mode, and a
    // link at the path is removed, never followed.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        throw ExportError(ExportError::Kind::failed);
    fd_ = platform::createPrivateFile(native);
    if (!fd_.valid())
        throw ExportError(ExportError::Kind::failed);
}

ZipWriter::ZipWriter(platform::FileDescriptor out)
    : fd_(std::move(out))
{
    if (!fd_.valid())
        throw ExportError(ExportError::Kind::failed);
}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::validateName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return false;
    // The length field has 16 bits and counts UTF-8 bytes, not characters.
    if (name.toUtf8().size() >= 65536)
        return false;
    // split keeps empty pieces, so "/a", "a/" and "a//b" are refused along with "." and ".."
    // steps.
    for (const QString &piece : name.split(QLatin1Char('/')))
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
    return true;
}

void ZipWriter::writeAll(QByteArrayView bytes)
{
    writeAt(position_, bytes);
    position_ += static_cast<std::uint64_t>(bytes.size());
}

// Writes at an absolute offset and leaves position_ alone, so a header can be patched without
// disturbing the append point. After a short write, at has moved by the bytes written.
void ZipWriter::writeAt(std::uint64_t offset, QByteArrayView bytes)
{
    auto at = static_cast<off_t>(offset);
    const std::optional<platform::FileCallFailure> failure
        = platform::writeFully(bytes, [this, &at](const char *data, std::size_t count) {
              const ssize_t n = ::pwrite(fd_.get(), data, count, at);
              if (n > 0)
                  at += n;
              return n;
          });
    if (failure)
        platform::throwErrno(failure->code);
}

void ZipWriter::add(const QString &name, std::optional<Date> modified, const Body &body)
{
    if (finished_)
        throw ZipError::finished();
    if (!validateName(name))
        throw ZipError::invalidName(name);
    // Composed and decomposed spellings of one name count as duplicates; the entry itself keeps
    // the spelling given.
    if (!names_.insert(name.normalized(QString::NormalizationForm_C)).second)
        throw ZipError::duplicateName(name);
    if (entries_.size() >= kMaxEntries || position_ > kLimit)
        throw ExportError(ExportError::Kind::tooLarge);
    Entry entry;
    entry.name = name.toUtf8();
    entry.stamp = dosDateTime(modified);
    entry.offset = static_cast<std::uint32_t>(position_);
    writeAll(localHeader(entry.name, entry.stamp, 0, 0));
    std::uint32_t crc = 0xFFFFFFFF;
    std::uint64_t size = 0;
    body([&](QByteArrayView chunk) {
        // Tested before writing, so a chunk that would pass the limit adds no bytes.
        if (size + static_cast<std::uint64_t>(chunk.size()) > kLimit)
            throw ExportError(ExportError::Kind::tooLarge);
        size += static_cast<std::uint64_t>(chunk.size());
        crc = crc32Update(crc, chunk);
        writeAll(chunk);
    });
    // A body that writes nothing leaves 0xFFFFFFFF here, giving checksum 0 and size 0.
    entry.crc = ~crc;
    entry.size = static_cast<std::uint32_t>(size);
    writeAt(entry.offset, localHeader(entry.name, entry.stamp, entry.crc, entry.size));
    // Reached only when the body and the patched header succeeded, so the directory never lists an
    // entry whose body threw.
    entries_.push_back(std::move(entry));
}

void ZipWriter::addFile(const QString &name, const QString &source, std::optional<Date> modified,
    const std::atomic_bool *cancel)
{
    // Opened before add, so an unreadable source fails before the archive gets a header or
    // reserves the name.
    const platform::FileDescriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        platform::throwErrno(errno);
    add(name, modified, [&](const ChunkWriter &write) {
        QByteArray block(kCopyChunk, Qt::Uninitialized);
        for (;;) {
            const platform::FullRead read = platform::readFully(in.get(), block.data(), block.size());
            if (read.failure)
                platform::throwErrno(read.failure->code);
            if (read.count == 0)
                return;
            // Checked once per block, before it is written; the exception leaves through add.
            if (cancel && cancel->load())
                throw CancellationError();
            write(QByteArrayView(block.constData(), read.count));
            if (read.count < block.size())
                return;
        }
    });
}

void ZipWriter::finish()
{
    if (finished_)
        throw ZipError::finished();
    // Set before the first write, so a failed finish cannot be repeated or followed by add.
    finished_ = true;
    const std::uint64_t directoryOffset = position_;
    for (const Entry &e : entries_) {
        QByteArray r;
        r.reserve(46 + e.name.size());
        put32(r, 0x02014B50);
        // High byte 3 marks a Unix host, which makes readers take the mode from the external
        // attributes below.
        put16(r, 0x0314);
        put16(r, 20);
        put16(r, 0x0800);
        put16(r, 0);
        put16(r, e.stamp.time);
        put16(r, e.stamp.date);
        put32(r, e.crc);
        put32(r, e.size);
        put32(r, e.size);
        put16(r, static_cast<std::uint32_t>(e.name.size()));
        put16(r, 0);
        put16(r, 0);
        put16(r, 0);
        put16(r, 0);
        // The upper half, 0x81A4, is octal 100644: a regular file, writable by its owner and
        // readable by everyone.
        put32(r, 0x81A40000);
        put32(r, e.offset);
        r.append(e.name);
        writeAll(r);
    }
    // position_ now includes the directory, so this one test also bounds its offset and size.
    if (position_ > kLimit)
        throw ExportError(ExportError::Kind::tooLarge);
    QByteArray end;
    put32(end, 0x06054B50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(entries_.size()));
    put16(end, static_cast<std::uint32_t>(entries_.size()));
    put32(end, static_cast<std::uint32_t>(position_ - directoryOffset));
    put32(end, static_cast<std::uint32_t>(directoryOffset));
    put16(end, 0);
    writeAll(end);
    // Checked here because a destructor could not report the failure.
    if (fd_.release() != 0)
        platform::throwErrno(errno);
}

} // namespace pellum
