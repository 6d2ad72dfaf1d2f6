#pragma once

// A private work folder of an export ("password-export", cleared for what
// an earlier version left there) and the delivery of a finished file to the
// place the user chose. Every run writes into a run folder of its own (a
// lowercase UUID, 0700) inside the feature's root (0700, checked to be ours
// before each use).

#include "platform/PrivateWorkFolders.h"

#include <QString>

#include <exception>
#include <optional>

namespace pellum {

// The failure of an export, with the text the user sees.
class ExportError : public std::exception {
public:
    enum class Kind { noNotes, tooLarge, failed };

    explicit ExportError(Kind kind);
    Kind kind() const { return kind_; }
    QString errorDescription() const;
    const char *what() const noexcept override;

    friend bool operator==(const ExportError &a, const ExportError &b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};


class ExportTempFiles {
public:
    ExportTempFiles(platform::PrivateWorkFolders folders, QString name);

    // A new, empty run folder. The root is made when missing; the run
    // folder never makes parents, so a late write after clear() fails
    // rather than bringing the root back. Throws WorkFolderException or
    // std::system_error.
    QString make() const;

    // Removes the root with everything in it, never failing. The root is
    // moved aside at once and removed on a worker thread, so a root of
    // gigabytes never stalls the caller.
    void clear() const;

    // Afterwards the destination holds a copy of the source (owner-only),
    // written beside it and renamed over it in one step; the source stays.
    // A source that shrinks while it is copied, or that does not hold the
    // expected size (a memory file emptied by a lock), is
    // ExportError(failed), the destination untouched.
    // Whatever was at the destination is only replaced once the copy is
    // complete, and nothing this call did not create is ever removed.
    // A missing or unreadable source, or one that is not a regular file:
    // ExportError(failed), the destination untouched. Anything else:
    // std::system_error.
    static void deliver(
        const QString &source, const QString &destination, std::optional<qint64> expectedSize = std::nullopt);

private:
    friend struct AppModelTestAccess;

    // The feature's root folder.
    QString directory() const;

    platform::PrivateWorkFolders folders_;
    QString name_;
};

} // namespace pellum
