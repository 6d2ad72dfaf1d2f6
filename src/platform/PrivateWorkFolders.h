#pragma once

#include <QString>

#include <array>
#include <exception>

namespace pellum::platform {

// Why a private work folder cannot be used.
enum class WorkFolderError {
    notPrivate, // a link, not a folder, another owner, or open to others
    cannotCreate,
};

class WorkFolderException final : public std::exception {
public:
    explicit WorkFolderException(WorkFolderError error)
        : error_(error)
    { }
    WorkFolderError error() const { return error_; }
    const char *what() const noexcept override;

private:
    WorkFolderError error_;
};

// The features' scratch folders ("images", "export", …) live under one
// per-user private base, never straight in the shared temporary folder:
// $XDG_RUNTIME_DIR/pellum, else a folder in the user's cache. The base and
// every folder are created 0700 and checked with lstat before each use and
// each removal: a link, a non-folder, a folder of another owner or one that
// group or others may enter is refused. Removal never follows a link.
class PrivateWorkFolders {
public:
    // "voice", "images", "export" and "attachment-export" are no longer
    // written (plain audio, images and exports live in memory) and are
    // removed for what an earlier version may have left in them.
    static inline const std::array<QString, 5> kStartupOrder {
        QStringLiteral("voice"),
        QStringLiteral("images"),
        QStringLiteral("export"),
        QStringLiteral("attachment-export"),
        QStringLiteral("password-export"),
    };

    // `base` is the private base folder itself (created when missing).
    explicit PrivateWorkFolders(QString base);
    // The base of the current user, as described above.
    static PrivateWorkFolders forCurrentUser();
    static QString defaultBase();

    const QString &base() const { return base_; }
    // Where the folder of that name lives; nothing is checked or created.
    QString path(const QString &name) const;

    // Creates the base and the folder when missing (0700) and checks both;
    // returns the folder's path. Throws WorkFolderException.
    QString prepare(const QString &name) const;

    // Removes the folder with everything in it. A missing folder counts as
    // removed. Refuses (false, touching nothing) when the base or the folder
    // is not private to us; links inside are removed, never followed.
    bool remove(const QString &name) const;

    // The start-up clean-up: removes the five folders in kStartupOrder,
    // ignoring every failure.
    void removeAll() const;

private:
    QString base_;
};

} // namespace pellum::platform
