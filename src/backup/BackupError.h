#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace pellum {

// The one error type of backup and restore; each case but `cancelled` has
// its fixed message.
enum class BackupError {
    wrongPasswordOrCorrupt,
    corrupt,
    newerVersion,
    wrongMaster,
    sameAsMaster,
    tooShort,
    mismatch,
    nothingToBackUp,
    locked,
    cancelled,
    writeFailed,
    restoreFailed,
    openFailed,
};

// None for `cancelled`: a cancelled job shows nothing.
std::optional<QString> backupErrorText(BackupError error);

class BackupException : public std::exception {
public:
    explicit BackupException(BackupError error);
    BackupError error() const { return error_; }
    std::optional<QString> text() const { return backupErrorText(error_); }
    const char *what() const noexcept override { return what_.constData(); }

private:
    BackupError error_;
    QByteArray what_;
};

} // namespace pellum
