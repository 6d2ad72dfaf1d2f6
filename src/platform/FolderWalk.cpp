#include "platform/FolderWalk.h"

#include <fts.h>
#include <sys/stat.h>

#include <cerrno>

namespace pellum::platform {

namespace {

QByteArray asciiLower(QByteArray name)
{
    for (char &c : name) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return name;
}

} // namespace

FolderWalk walkFolder(const QByteArray &root, const FolderWalkOptions &options, const std::atomic<bool> &stop)
{
    FolderWalk walk;
    if (root.isEmpty())
        return walk;
    QByteArray rootCopy = root;
    char *paths[] = { rootCopy.data(), nullptr };
    // Physical: lstat types every entry, links are reported as links and
    // never followed. No chdir, so the caller's working folder stays.
    FTS *fts = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!fts)
        return walk;
    struct Closer {
        FTS *fts;
        ~Closer() { ::fts_close(fts); }
    } closer { fts };

    QByteArrayList skipped;
    for (const QByteArray &name : options.skippedFolders)
        skipped.append(asciiLower(name));

    int seen = 0;
    while (FTSENT *entry = ::fts_read(fts)) {
        if (++seen % kWalkStopInterval == 0 && stop.load()) {
            walk.status = FolderWalk::Status::stopped;
            walk.files.clear();
            return walk;
        }
        const QByteArray name(entry->fts_name, qsizetype(entry->fts_namelen));
        const bool isRoot = entry->fts_level == FTS_ROOTLEVEL;
        switch (entry->fts_info) {
        case FTS_D:
            if (isRoot)
                break;
            if (name.startsWith('.') || skipped.contains(asciiLower(name)))
                ::fts_set(fts, entry, FTS_SKIP);
            break;
        case FTS_F: {
            if (isRoot || name.startsWith('.') || !options.counts || !options.counts(name))
                break;
            if (qsizetype(walk.files.size()) >= options.limit) {
                walk.status = FolderWalk::Status::tooMany;
                walk.files.clear();
                return walk;
            }
            // The path below the root: what follows the root and its "/".
            QByteArray relative(entry->fts_path, qsizetype(entry->fts_pathlen));
            qsizetype cut = root.size();
            while (cut < relative.size() && relative.at(cut) == '/')
                ++cut;
            relative.remove(0, cut);
            walk.files.push_back(WalkedFile { std::move(relative), qint64(entry->fts_statp->st_size) });
            break;
        }
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            // The root itself failing means nothing could be walked; a
            // subfolder or entry that cannot be read is passed over.
            if (isRoot)
                return walk;
            break;
        default:
            // Links, the post-order visit of folders, special files.
            break;
        }
    }
    // fts_read ends with errno 0 once everything was visited; anything
    // else is a failure of the walk itself.
    if (errno != 0) {
        walk.files.clear();
        return walk;
    }
    walk.status = FolderWalk::Status::ok;
    return walk;
}

} // namespace pellum::platform
