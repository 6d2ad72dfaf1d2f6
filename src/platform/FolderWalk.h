#pragma once

// Walking a folder tree the way an import needs it: physically (a symbolic
// link is neither followed nor taken as a file), entries typed by lstat,
// hidden entries (a dot name) passed over, folders with a given name not
// entered, unreadable subfolders passed over, and a stop flag looked at
// every 256 entries. Names stay bytes: nothing is decoded here.

#include <QByteArray>
#include <QByteArrayList>

#include <atomic>
#include <functional>
#include <vector>

namespace pellum::platform {

struct WalkedFile {
    QByteArray relativePath; // below the root, components joined by "/"
    qint64 size = 0;
};

struct FolderWalk {
    enum class Status { ok, unreadable, tooMany, stopped };
    Status status = Status::unreadable;
    std::vector<WalkedFile> files; // in walk order
};

struct FolderWalkOptions {
    // Folder names (compared in ASCII lower case) whose contents are skipped.
    QByteArrayList skippedFolders;
    // Whether a regular file of that name counts.
    std::function<bool(const QByteArray &name)> counts;
    // More counted files than this stops the walk with tooMany.
    qsizetype limit = 0;
};

// The root is walked as given (the caller resolves it first). unreadable
// when the root cannot be walked at all.
FolderWalk walkFolder(const QByteArray &root, const FolderWalkOptions &options, const std::atomic<bool> &stop);

// How often the walk looks at the stop flag, in entries.
inline constexpr int kWalkStopInterval = 256;

} // namespace pellum::platform
