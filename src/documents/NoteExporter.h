#pragma once

// One note export run: plans the file names, fetches the attachments it
// needs as plain files, writes every note in the job's format and packs a
// ZIP archive when the job asks for one. Every plain file of the run, the
// output too, is a memory file: nothing of it is ever written to a folder,
// and each is emptied once the run no longer needs it. The run
// is a coroutine on the GUI thread; the writers, the image preparation and
// the archive copies run on the thread pool, one at a time. It stops with
// CancellationError at the next check once its cancel flag is set.

#include "documents/ExportJob.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class NoteExporter {
public:
    // Note id, attachment id, destination file (a memory file's path), work
    // folder (always empty: a memory file is written in place). When it
    // returns, the destination holds the attachment's plain bytes. Throws
    // AttachmentException, APIError, CancellationError or any other error.
    using Fetch = std::function<QCoro::Task<void>(QString, QString, QString, QString)>;
    // (done, total), on the GUI thread: once with (0, total) before any
    // work, then after every finished step.
    using Progress = std::function<void(int, int)>;

    // An image made ready for embedding: JPEG bytes without metadata.
    struct PreparedImage {
        QByteArray jpeg;
        qint64 width = 0;
        qint64 height = 0;
    };
    // Safe on any thread; throws when the bytes are not an image it can use.
    // The attachments' image pipeline (prepareNoteExportImage); this library
    // sits below theirs, so the caller hands it over.
    using ImagePipeline = std::function<PreparedImage(const QByteArray &bytes)>;

    struct Options {
        Fetch fetch;
        Progress progress;
        std::shared_ptr<std::atomic_bool> cancel;
        // None: no image can be prepared, each is left out as undecodable.
        ImagePipeline images;
    };

    static constexpr qint64 kImageLimit = 52428800; // 50 MiB

    // The output, in a memory file of its own. Throws ExportError, the ZIP
    // writer's errors, the file system's (std::system_error),
    // platform::MemoryFileError, CancellationError,
    // AttachmentException(locked) and APIError(sessionExpired); nothing of a
    // failed run is left.
    static QCoro::Task<ExportOutput> run(ExportJob job, Options options);
};

} // namespace pellum
