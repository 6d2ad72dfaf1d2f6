#pragma once

// Reads a ZIP archive held in memory: the central directory is indexed by
// entry name when the reader is made; afterwards each read hands out one
// entry, stored or raw DEFLATE, within the caller's limit and a budget of
// 200 MiB for the whole archive. Reads are safe from several threads.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <QHash>

namespace pellum {

struct ImportTestAccess;

enum class ZipReadError { notZip, encrypted, tooManyEntries, tooLarge, corrupt, unsupported };

class ZipReadException : public std::exception {
public:
    explicit ZipReadException(ZipReadError error)
        : error_(error)
    { }
    ZipReadError error() const { return error_; }
    const char *what() const noexcept override;

private:
    ZipReadError error_;
};

// Decodes raw DEFLATE data (no zlib or gzip wrapper) into at most limit
// bytes. Throws ZipReadException.
QByteArray inflateRawDeflate(QByteArrayView input, std::int64_t limit);

class DocxZip {
public:
    struct Entry {
        std::uint32_t method = 0;
        std::int64_t compressed = 0;
        std::int64_t offset = 0;
    };

    static constexpr std::int64_t archiveBudget = 209'715'200;

    // Throws ZipReadException.
    static std::shared_ptr<DocxZip> parse(QByteArray bytes);

    // The bytes of the named entry, or none when the archive has no such
    // entry. Throws ZipReadException; a failed read costs nothing.
    std::optional<QByteArray> data(const QString &name, std::int64_t limit);

private:
    friend struct pellum::ImportTestAccess;

    std::size_t entryCount() const { return std::size_t(entries_.size()); }
    std::int64_t spent() const;

    DocxZip() = default;

    QByteArray bytes_;
    QHash<QString, Entry> entries_;
    std::int64_t spent_ = 0;
    mutable std::mutex lock_;
};

} // namespace pellum
