#pragma once

// A ZIP archive of stored (uncompressed) entries written straight into a
// file: each entry's data is streamed through in chunks, its local header
// patched in place once the data is through, and nothing ever needs Zip64 —
// every offset and size stays at or below 0xFFFFFFFE, anything larger is
// refused. One writer per archive, used by one thread at a time.

#include "platform/FileDescriptor.h"
#include "vault/Date.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace pellum {

class ZipError : public std::exception {
public:
    enum class Kind { invalidName, duplicateName, finished };

    static ZipError invalidName(QString name) { return ZipError(Kind::invalidName, std::move(name)); }
    static ZipError duplicateName(QString name) { return ZipError(Kind::duplicateName, std::move(name)); }
    static ZipError finished() { return ZipError(Kind::finished, QString()); }

    Kind kind() const { return kind_; }
    const QString &name() const { return name_; }
    const char *what() const noexcept override;

    friend bool operator==(const ZipError &a, const ZipError &b) { return a.kind_ == b.kind_ && a.name_ == b.name_; }

private:
    ZipError(Kind kind, QString name)
        : kind_(kind)
        , name_(std::move(name))
    {
    }
    Kind kind_;
    QString name_;
};

// A running CRC-32 (ISO-HDLC, as in ZIP) advanced over bytes: start from
// 0xFFFFFFFF, invert at the end.
std::uint32_t crc32Update(std::uint32_t running, QByteArrayView bytes);

struct DOSDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0x0021;
    friend bool operator==(const DOSDateTime &, const DOSDateTime &) = default;
};
// In local wall-clock time; none and years before 1980 give 1980-01-01
// 00:00:00, years after 2107 are written as 2107.
DOSDateTime dosDateTime(std::optional<Date> moment);

class ZipWriter {
public:
    using ChunkWriter = std::function<void(QByteArrayView)>;
    using Body = std::function<void(const ChunkWriter &)>;

    static constexpr std::uint32_t kLimit = 0xFFFFFFFE;
    static constexpr std::size_t kMaxEntries = 65535;
    static constexpr qint64 kCopyChunk = 1 << 20;

    // Creates the file afresh, owner-only (0600), never through a link; what
    // was at the path is replaced. ExportError(failed) when it cannot be made.
    explicit ZipWriter(const QString &path);
    // Writes into an open, empty file (a memory file) from its start.
    // ExportError(failed) for an invalid descriptor.
    explicit ZipWriter(platform::FileDescriptor out);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // One entry whose data the body hands to the chunk writer, in order.
    void add(const QString &name, std::optional<Date> modified, const Body &body);
    // One entry holding a file's contents, copied 1 MiB at a time; a set
    // cancel flag ends it with CancellationError before the next block.
    void addFile(const QString &name, const QString &source, std::optional<Date> modified,
        const std::atomic_bool *cancel = nullptr);
    // The central directory and the end record; closes the file. After it
    // (even when it failed) every call fails with ZipError::finished.
    void finish();

    // Not empty, under 65 536 UTF-8 bytes, no backslash or U+0000, and no
    // empty, "." or ".." piece between slashes.
    static bool validateName(const QString &name);

private:
    friend struct DocumentsTestAccess;

    struct Entry {
        QByteArray name;
        std::uint32_t crc = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
        DOSDateTime stamp;
    };

    void writeAll(QByteArrayView bytes);
    void writeAt(std::uint64_t offset, QByteArrayView bytes);

    platform::FileDescriptor fd_;
    std::vector<Entry> entries_;
    std::set<QString> names_;
    std::uint64_t position_ = 0;
    bool finished_ = false;
};

} // namespace pellum
