#pragma once

// What the PDF and Word importers share: reading the picked file, the
// errors with their texts, the preview excerpt, the one-note size test and
// the creation of the imported note.

#include "import/ImportError.h"
#include "vault/NotePayload.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class Vault;

// Where an imported note goes; copied unchanged into the new note.
struct PdfImportDestination {
    QString notebook; // empty: no notebook
    QStringList tags;
    bool pinned = false;

    friend bool operator==(const PdfImportDestination &, const PdfImportDestination &) = default;
};

enum class PdfImportErrorKind { tooLarge, locked, unreadable, noText, tooLong };
using PdfImportError = ImportError<PdfImportErrorKind>;
template <> const PdfImportError::Texts PdfImportError::texts;

inline constexpr qint64 kImportSizeLimit = 104'857'600;
inline constexpr int kImportPreviewScalars = 600;

// The picked file's whole content, at most kImportSizeLimit bytes. Blocks;
// run it away from the GUI thread. Throws PdfImportError tooLarge or
// unreadable only; a FIFO, a device or a folder is unreadable.
QByteArray readPickedFile(const QString &path);
// readPickedFile on a pool thread; its error reaches the awaiting coroutine.
QCoro::Task<QByteArray> readPickedFileInBackground(QString path);

// The text of an import sheet's preview box: Markdown escapes removed, at
// most 600 scalars and then "…".
QString importPreviewExcerpt(const QString &markdown);

// Whether the payload, sealed, stays within one note's limit. A payload
// that does not encode does not fit.
bool fitsInOneNote(const NotePayload &payload);

// The payload the size estimate looks at before anything is written: the
// note as it would be created, with the kept PDF's stand-in descriptor when
// the picked file is to be attached (keptFileName not empty).
NotePayload importEstimatePayload(
    const QString &title, const QString &body, const PdfImportDestination &destination, const QString &keptFileName);

// Adds the note to the vault (sealed, scheduled for sync) and returns its id
// once the vault file holds it; the file is written on the store's writer
// thread, never on the caller's. Throws what the vault or the write throws;
// a note the file never held is taken out of the vault again then.
QCoro::Task<QString> createImportedNote(Vault &vault, QString title, QString body, PdfImportDestination destination);

} // namespace pellum
