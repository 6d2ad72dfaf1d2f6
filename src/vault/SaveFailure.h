#pragma once

// Why a write of the vault file failed, in the words the user reads: a full
// disk, a folder that takes no writes, a file another program changed, or
// the system's own reason.

#include <QString>

#include <exception>

namespace pellum {

struct SaveFailure {
    enum class Kind {
        diskFull, // ENOSPC, EDQUOT
        notWritable, // EACCES, EPERM, EROFS
        fileChanged, // the file is not the one the store last read or wrote
        system, // any other failed file-system call
        other, // no file-system call failed (the encoder, memory)
    };
    Kind kind = Kind::other;
    int code = 0; // errno, for system

    // What a failed write threw.
    static SaveFailure of(const std::exception_ptr &error);
    static SaveFailure ofErrno(int code);

    // One sentence: "Diskte yer kalmadı.", "Kasa klasörüne yazılamıyor.",
    // "Kasa dosyası bu pencerenin dışında değişti." or the system's reason.
    QString summary() const;
    // The summary, and for a changed file what to do about it as well.
    QString reason() const;
    // What the windows show while the store holds changes its file lacks.
    QString notice() const;
    // What the next start tells when the program ended with such changes.
    QString lostNotice() const;
    // A write made again later may succeed; a changed file stays changed.
    bool worthRetrying() const { return kind != Kind::fileChanged; }

    friend bool operator==(const SaveFailure &, const SaveFailure &) = default;
};

} // namespace pellum
