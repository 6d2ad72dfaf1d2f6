/*
 * Covers the steps from a picked file to a stored note: a size-limited read, a short preview, a
 * trial of whether the text fits, and the save. importEstimatePayload builds a payload in memory
 * that fitsInOneNote can measure, so the limit can be tested before createImportedNote touches the
 * vault. Reading and saving have background forms, and their failures arrive as exceptions.
 */
#include "import/ImportedNote.h"

#include "attachments/NoteLimits.h"
#include "markdown/ExtractedText.h"
#include "markdown/NoteText.h"
#include "platform/BackgroundJob.h"
#include "platform/RegularFile.h"
#include "platform/Settled.h"
#include "platform/ThreadPools.h"
#include "vault/BackgroundSave.h"
#include "vault/ISODate.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace pellum {

// ImportError searches these rows in order and uses the final entry for a kind that has no row.
template <>
const PdfImportError::Texts PdfImportError::texts {
    {
        { Kind::tooLarge, { "pdf import: too large", QStringLiteral("Bu PDF çok büyük. En çok 100 MiB olabilir.") } },
        { Kind::locked,
            { "pdf import: locked", QStringLiteral("Bu PDF parolayla korunuyor. Önce parolasını kaldır.") } },
        { Kind::unreadable, { "pdf import: unreadable", QStringLiteral("Bu PDF açılamadı.") } },
        { Kind::noText, { "pdf import: no text", QStringLiteral("Bu PDF'te okunabilir metin bulunamadı.") } },
        { Kind::tooLong, { "pdf import: too long", QStringLiteral("Bu PDF tek nota sığmayacak kadar uzun.") } },
    },
    { "pdf import", QStringLiteral("Bu PDF açılamadı.") },
};

QByteArray readPickedFile(const QString &path)
{
    platform::RegularFileRead read = platform::readRegularFile(path, kImportSizeLimit);
    switch (read.status) {
    case platform::RegularFileRead::Status::ok:
        return std::move(read.bytes);
    case platform::RegularFileRead::Status::tooLarge:
        throw PdfImportError(PdfImportError::Kind::tooLarge);
    case platform::RegularFileRead::Status::notFound:
    case platform::RegularFileRead::Status::notRegular:
    case platform::RegularFileRead::Status::failed:
        break;
    }
    throw PdfImportError(PdfImportError::Kind::unreadable);
}

QCoro::Task<QByteArray> readPickedFileInBackground(QString path)
{
    // This function is not a coroutine, so its parameter ends when the task is returned; the job
    // therefore holds its own copy of the path.
    return platform::runJob(platform::jobPool(), [path] { return readPickedFile(path); });
}

QString importPreviewExcerpt(const QString &markdown)
{
    const QString plain = markdownUnescaped(markdown);
    // Counting scalars instead of UTF-16 units keeps the cut from splitting a surrogate pair: an
    // emoji such as U+1F600 is two QChars but one scalar.
    const std::u32string s = text::scalarsOf(plain);
    if (s.size() <= std::size_t(kImportPreviewScalars))
        return plain;
    QString out;
    for (std::size_t i = 0; i < std::size_t(kImportPreviewScalars); ++i)
        text::appendScalar(out, s[i]);
    // Reached only when text was cut, so a shortened excerpt is one scalar longer than the limit.
    out.append(QChar(0x2026));
    return out;
}

bool fitsInOneNote(const NotePayload &payload)
{
    QByteArray encoded;
    try {
        encoded = payload.encode();
    } catch (const std::exception &) {
        // A payload that cannot be written cannot be stored either: the
        // importer reports it as too long, which is what the user can act on.
        return false;
    }
    // The limit is on the sealed length, not the encoded one. When no sealed length can be given,
    // the note counts as not fitting.
    const auto sealed = sealedItemLength(encoded.size());
    return sealed && *sealed <= kMaxSealedNoteLength;
}

NotePayload importEstimatePayload(
    const QString &title, const QString &body, const PdfImportDestination &destination, const QString &keptFileName)
{
    const Date now = Date::now();
    NotePayload payload;
    payload.title = title;
    payload.body = body;
    payload.notebook = destination.notebook;
    payload.tags = destination.tags;
    payload.createdAt = now;
    payload.modifiedAt = now;
    if (!keptFileName.isEmpty()) {
        // Stands in for the descriptor the attachment step adds later: a
        // real id's length and the largest size a picked file may have.
        AttachmentMeta meta;
        meta.id = QStringLiteral("00000000-0000-4000-8000-000000000000");
        meta.name = keptFileName;
        meta.mime = QStringLiteral("application/pdf");
        meta.size = kImportSizeLimit;
        meta.createdAt = formatISODate(now);
        payload.attachments.push_back(std::move(meta));
    }
    return payload;
}

QCoro::Task<QString> createImportedNote(Vault &vault, QString title, QString body, PdfImportDestination destination)
{
    // The vault may be destroyed while the save is awaited, so it is tested through this pointer
    // before the cleanup.
    const QPointer<Vault> target(&vault);
    QString id;
    // The outcome is kept in written instead of being thrown here, which lets the cleanup run
    // first. The captures by reference hold because the coroutine's frame keeps its locals and
    // parameters while it is suspended.
    const platform::Settled<void> written = co_await platform::settled([&] {
        return changeInBackground(vault, [&] {
            id = target->createNote(title, body, destination.notebook, destination.tags, destination.pinned).id;
        });
    });
    // An id together with an error means createNote succeeded and a later step failed, so there is
    // a note to take back. An empty id means there is nothing to discard.
    if (written.error) {
        // Thrown on to the importer, which shows that no note was made: the
        // note goes again, as the file never held it.
        if (target && !id.isEmpty())
            target->discardUnwrittenNotes({ id });
        std::rethrow_exception(written.error);
    }
    co_return id;
}

} // namespace pellum
