/*
 * Writes each entry's header and data, then a directory that points back at those headers, then an
 * end record that points at the directory. Entries carry bytes that are already in their final
 * form, and the options change only what the end record says, so a test can make it disagree with
 * the archive.
 */
#pragma once

// Builds small ZIP archives in memory for the reader's tests: stored or
// deflated entries, with the header fields the tests want to break.

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace pellum::ziptest {

// Low byte first, and bits above the sixteenth are dropped: an announced count of 70,000 is
// written as 4,464.
inline void put16(QByteArray &out, std::uint32_t v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

inline void put32(QByteArray &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline QByteArray rawDeflate(const QByteArray &data)
{
    z_stream z{};
    // Negative window bits give raw deflate without the zlib header, the form ZIP method 8 holds.
    // This must come before deflateBound(), which reads the stream's settings; a buffer of that
    // size lets one Z_FINISH call complete.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// Method and flags are copied into the headers unchecked and never cause compression, so they may
// contradict the data.
struct ZipEntry {
    QString name;
    QByteArray data; // as stored in the archive (already deflated for method 8)
    std::uint32_t method = 0;
    std::uint32_t flags = 0;
};

inline ZipEntry stored(const QString &name, const QByteArray &data)
{
    return {name, data, 0, 0};
}

inline ZipEntry deflated(const QString &name, const QByteArray &data)
{
    return {name, rawDeflate(data), 8, 0};
}

struct ZipOptions {
    QByteArray comment;
    std::int64_t announcedEntries = -1; // the real count when negative
    // Negative means the real offset, which leaves 0 usable as a false one.
    std::int64_t directoryOffset = -1;
};

// One stored entry "a" holding "x" takes 32 bytes, its directory record 47 and the end record 22,
// so the directory starts at 32.
inline QByteArray makeZip(const std::vector<ZipEntry> &entries, const ZipOptions &options = {})
{
    QByteArray out;
    std::vector<std::uint32_t> offsets;
    for (const ZipEntry &entry : entries) {
        // Taken before the header is written, because the directory must point at its first byte.
        offsets.push_back(std::uint32_t(out.size()));
        const QByteArray name = entry.name.toUtf8();
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, entry.flags);
        put16(out, entry.method);
        put32(out, 0); // time, date
        put32(out, 0); // CRC-32, never checked
        put32(out, std::uint32_t(entry.data.size()));
        put32(out, 0);
        put16(out, std::uint32_t(name.size()));
        put16(out, 0);
        out += name;
        out += entry.data;
    }
    const auto directory = std::uint32_t(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry &entry = entries[i];
        const QByteArray name = entry.name.toUtf8();
        put32(out, 0x02014B50);
        put16(out, 20);
        put16(out, 20);
        put16(out, entry.flags);
        put16(out, entry.method);
        put32(out, 0);
        put32(out, 0);
        put32(out, std::uint32_t(entry.data.size()));
        put32(out, 0);
        put16(out, std::uint32_t(name.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, offsets[i]);
        out += name;
    }
    // Measured before the end record is appended, so it covers the directory alone.
    const auto size = std::uint32_t(out.size()) - directory;
    const auto count = options.announcedEntries >= 0 ? std::uint32_t(options.announcedEntries)
                                                     : std::uint32_t(entries.size());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, size);
    put32(out, options.directoryOffset >= 0 ? std::uint32_t(options.directoryOffset) : directory);
    put16(out, std::uint32_t(options.comment.size()));
    out += options.comment;
    return out;
}

} // namespace pellum::ziptest
