/*
 * Decides by content, not by id, which items of a backup the vault lacks, and brings those in.
 * runRestore drives the first half: the manifest callback fills the list of additions and the set
 * of wanted attachments, and the sink callback then uses that set to choose which attachments to
 * seal into the store. Both callbacks work on one ReadingState, which also records the files to
 * remove on failure. PreparedRestore carries the outcome to commitRestore, which compares again
 * with the vault as it is by then, rewrites attachment ids and adds the rest.
 */
#include "backup/BackupRestore.h"

#include "attachments/AttachmentFormat.h"
#include "backup/BackupError.h"
#include "platform/FileCalls.h"
#include "platform/NewUUID.h"
#include "vault/AttachmentError.h"
#include "vault/Note.h"
#include "vault/OpenedItems.h"
#include "vault/PasswordEntry.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pellum {

namespace {

const QString kBackupSuffix = QStringLiteral(" (yedekten)");

// The length prefix keeps neighbouring fields apart: "ab" and "c" give 2:ab1:c, while "a" and "bc"
// give 1:a2:bc. It counts UTF-8 bytes after normalization, not characters.
void addField(QByteArray &key, const QString &text)
{
    const QByteArray utf8 = text.normalized(QString::NormalizationForm_C).toUtf8();
    key += QByteArray::number(utf8.size());
    key += ':';
    key += utf8;
}

// The semicolon ends the digits, so 1 followed by 23 (1;23;) differs from 12 followed by 3
// (12;3;).
void addNumber(QByteArray &key, qint64 value)
{
    key += QByteArray::number(value);
    key += ';';
}

// Checked here because the id becomes a file name in the store as well as an item id.
QString newLowercaseID()
{
    const QString id = platform::newUUID();
    if (!isCanonicalAttachmentID(id))
        throw AttachmentException(AttachmentError::invalidID);
    return id;
}

} // namespace

// Each arg() fills the lowest marker left, so the calls must keep the order of the sentence.
QString restoreResultText(const BackupRestoreResult &result)
{
    QString text = QStringLiteral("%1 not, %2 parola ve %3 ek eklendi. %4 öğe zaten vardı.")
                       .arg(result.notes)
                       .arg(result.passwords)
                       .arg(result.attachments)
                       .arg(result.existing);
    if (result.missingAttachments >= 1)
        text += QStringLiteral(" %1 ek yedekte yoktu.").arg(result.missingAttachments);
    return text;
}

// Works on its own copy of the title. "Plan (yedekten) (yedekten)" becomes "Plan" after two
// rounds; a title made of nothing but the suffix becomes empty.
QString strippedBackupSuffix(QString title)
{
    while (title.endsWith(kBackupSuffix))
        title.chop(kBackupSuffix.size());
    return title;
}

namespace BackupIdentity {

// The suffix is stripped because commitRestore may have added it: a note restored earlier as "Plan
// (yedekten)" still matches "Plan" in the backup and is not added twice. Attachment ids stay out
// for the same reason, as a restore replaces them.
QByteArray note(const NotePayload &payload)
{
    QByteArray key("n|");
    addField(key, strippedBackupSuffix(payload.title));
    addField(key, payload.body);
    addField(key, payload.notebook);
    // The count marks where the tags end and the next values begin. Tags count in their stored
    // order, so the same tags in another order make a different identity.
    addNumber(key, payload.tags.size());
    for (const QString &tag : payload.tags)
        addField(key, tag);
    addNumber(key, payload.createdAt.wholeMilliseconds());
    addNumber(key, payload.modifiedAt.wholeMilliseconds());
    addNumber(key, static_cast<qint64>(payload.attachments.size()));
    for (const AttachmentMeta &meta : payload.attachments) {
        addField(key, meta.name);
        addNumber(key, meta.size);
        addField(key, meta.mime);
    }
    return key;
}

// needsReview and reviewReason are left out because commitRestore sets them on a clash; with them
// in the key, an entry restored that way would no longer match its backup. The "p|" prefix keeps
// these keys apart from those of notes.
QByteArray password(const PasswordPayload &payload)
{
    QByteArray key("p|");
    for (const QString *text :
        { &payload.title, &payload.url, &payload.username, &payload.password, &payload.notes, &payload.otpauth })
        addField(key, *text);
    addNumber(key, payload.createdAt.wholeMilliseconds());
    addNumber(key, payload.modifiedAt.wholeMilliseconds());
    return key;
}

QByteArray of(const BackupItem &item)
{
    return item.isNote() ? note(item.note()) : password(item.password());
}

} // namespace BackupIdentity

VaultIdentities vaultIdentities(const StoredItems &items, const SymmetricKey &dataKey)
{
    VaultIdentities result;
    // Deleted items count as absent, so a restore can bring back what was deleted in the vault.
    const auto present = [](const StoredItem &item) { return !item.deleted; };
    openEachItem(items, dataKey, present, [&result](const StoredItem &item, std::optional<QByteArrayView> plain) {
        // An item that does not open is no evidence of anything present.
        if (!plain)
            return;
        if (item.kind == kinds::note) {
            const std::optional<NotePayload> payload = NotePayload::decode(*plain);
            if (!payload)
                return;
            result.identities.insert(BackupIdentity::note(*payload));
        } else {
            const std::optional<PasswordPayload> payload = PasswordPayload::decode(*plain);
            if (!payload)
                return;
            result.identities.insert(BackupIdentity::password(*payload));
        }
        // Reached only after the payload decoded, so an id is listed only together with an
        // identity.
        result.ids.insert(item.id.toLower());
    });
    return result;
}

// ---- Attachment sink --------------------------------------------------------

BackupBlobSink::BackupBlobSink(const SymmetricKey &dataKey, QString id, qint64 size, const QString &destination)
    : id_(std::move(id))
    , key_((dataKey.isAllZero() ? throw CryptoException(CryptoError::zeroKey) : attachmentKey(dataKey, id_)))
    , size_(size)
    , count_(attachmentChunkCount(size).value_or(1))
    , out_(destination)
{
    // With this room reserved, filling the buffer up to the announced size does not reallocate,
    // which would leave plain bytes in freed memory where wipeBytes cannot reach them.
    buffer_.reserve(static_cast<qsizetype>(std::min(size, kAttachmentChunkSize)));
}

BackupBlobSink::~BackupBlobSink()
{
    wipeBytes(buffer_);
}

// Cuts the input into full chunks whatever the size of the pieces. With a chunk size of 4, writes
// of 3 and then 6 bytes flush twice and leave 1 byte for finish().
void BackupBlobSink::write(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype take = std::min<qsizetype>(kAttachmentChunkSize - buffer_.size(), bytes.size() - at);
        buffer_.append(bytes.data() + at, take);
        at += take;
        consumed_ += take;
        if (buffer_.size() == kAttachmentChunkSize)
            flush();
    }
}

void BackupBlobSink::flush()
{
    // Sealed as the attachment store writes every chunk: a fresh random
    // nonce, bound to its index and the count.
    QByteArray box;
    sealAttachmentChunkInto(box, key_, id_, index_, count_, buffer_);
    out_.append(box);
    ++index_;
    wipeBytes(buffer_);
    // Unlike clear(), this keeps the allocation for the next chunk.
    buffer_.resize(0);
}

// A last, partly filled chunk is still in the buffer at this point. When the size is an exact
// multiple of the chunk size, write() has already flushed everything and index_ equals count_.
void BackupBlobSink::finish()
{
    if (index_ < count_)
        flush();
    // The chunk count alone would miss a last chunk that is a few bytes short, so the bytes are
    // compared too. The output is finished only once both agree.
    if (index_ != count_ || consumed_ != size_)
        throw BackupException(BackupError::corrupt);
    out_.finish();
}

// ---- Reading half -----------------------------------------------------------

namespace {

// Lives for one runRestore call and refers to that call's arguments, so it must not outlast it.
struct ReadingState {
    const RestoreInput &input;
    const BackupKeyCopy &keyCopy;
    const BackupStop &stop;
    BackupProgressThrottle throttle;
    PreparedRestore prepared;
    // Backup ids of the attachments that the additions refer to; prepare() fills it and makeSink()
    // reads it.
    std::set<QString> wanted;
    // Paths of the sinks made so far, removed again when the restore fails.
    std::vector<QString> created;
    const BackupPlainStream *stream = nullptr;
};

// Sorts the items against the vault snapshot and moves the missing ones into the additions. Items
// are not compared with each other, so two equal ones in the backup are both kept.
void prepare(ReadingState &state, std::vector<BackupItem> &items)
{
    const VaultIdentities vault = vaultIdentities(state.input.items, state.keyCopy.key());
    for (BackupItem &item : items) {
        state.stop.check();
        if (vault.identities.contains(BackupIdentity::of(item))) {
            ++state.prepared.existing;
            continue;
        }
        if (item.isNote()) {
            // Only notes that will be added ask for their attachments; those of notes already
            // present are not stored again.
            for (const AttachmentMeta &meta : item.note().attachments)
                state.wanted.insert(meta.id);
        }
        state.prepared.additions.push_back(std::move(item));
    }
    if (!state.wanted.empty()) {
        const QByteArray folder = QFile::encodeName(state.input.storeFolder);
        // An existing folder is fine. mkdir creates only the last part of the path, so the parent
        // must exist.
        if (::mkdir(folder.constData(), S_IRWXU) != 0 && errno != EEXIST)
            throw FileSystemError("create folder", errno);
    }
}

// Called for one attachment at a time; a null result means that no added note needs it. The key is
// copied afresh for each sink, so a key zeroed in the meantime ends the restore with the locked
// error.
std::unique_ptr<BackupChunkSink> makeSink(ReadingState &state, const QString &id, qint64 size)
{
    state.stop.check();
    const double length = static_cast<double>(state.stream->fileLength());
    state.throttle.report(BackupProgress::of(
        BackupProgress::Stage::reading, length > 0 ? static_cast<double>(state.stream->position()) / length : 0.0));
    if (!state.wanted.contains(id))
        return nullptr;
    const QString newID = newLowercaseID();
    const QString destination = state.input.storeFolder + u'/' + newID;
    auto sink = std::make_unique<BackupBlobSink>(state.keyCopy.key(), newID, size, destination);
    // Recorded before the sink gets its first byte, so a failure while writing still leads to the
    // file's removal.
    state.created.push_back(destination);
    state.prepared.blobs[id] = newID;
    return sink;
}

// O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type check then
// rejects it. Checking the descriptor instead of the path means the file examined is the one that
// is read.
platform::FileDescriptor openBackupFile(const QString &path)
{
    platform::FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        throw BackupException(BackupError::openFailed);
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw BackupException(BackupError::openFailed);
    return fd;
}

} // namespace

PreparedRestore runRestore(
    const RestoreInput &input, const BackupKeyCopy &keyCopy, const BackupStop &stop, const BackupProgressReport &progress)
{
    const platform::FileDescriptor backupFile = openBackupFile(input.file);
    const int fd = backupFile.get();
    ReadingState state { input, keyCopy, stop, BackupProgressThrottle(progress), {}, {}, {}, nullptr };
    try {
        qint64 length = 0;
        QByteArray headerBytes;
        try {
            // Only failures in these two reads turn into openFailed; later file errors pass
            // through unchanged.
            length = fileLength(fd);
            headerBytes = readFully(kBackupHeaderSize, fd);
        } catch (const FileSystemError &) {
            throw BackupException(BackupError::openFailed);
        }
        const BackupHeader header = BackupHeader::parse(headerBytes);
        stop.check();
        // Sent past the throttle, so it does not use up the throttle's first report and delay the
        // reading stage.
        if (progress)
            progress(BackupProgress::of(BackupProgress::Stage::deriving));
        SymmetricKey key = deriveBackupKey(input.password, header);
        stop.check();
        BackupPlainStream stream(fd, static_cast<std::uint64_t>(length), header.hex(), std::move(key), &stop);
        // makeSink() reads the position and length through this pointer, so it has to be set
        // before the loop starts.
        state.stream = &stream;
        BackupReader::readLoop(
            stream, [&state](const BackupManifest &, std::vector<BackupItem> &items) { prepare(state, items); },
            [&state](const QString &id, qint64 size) { return makeSink(state, id, size); });
        // A stop seen now still ends the restore: nothing it stored may stay.
        stop.check();
    } catch (...) {
        // Removes what this restore stored and hands the error on.
        for (const QString &file : state.created)
            platform::removeQuietly(file);
        throw;
    }
    // The move is spelled out because a member of a local is not moved implicitly on return.
    return std::move(state.prepared);
}

// ---- Merging half -----------------------------------------------------------

std::pair<BackupRestoreResult, std::set<QString>> commitRestore(const PreparedRestore &prepared, Vault &vault)
{
    // Computed again because the vault may have changed since the snapshot. Items that turned up
    // in between add to the existing count.
    const VaultIdentities current = vaultIdentities(vault.store().file.items, vault.dek());
    BackupRestoreResult result;
    result.existing = prepared.existing;
    std::vector<Note> notes;
    std::vector<PasswordEntry> entries;
    std::set<QString> used;
    std::set<QString> missing;
    for (const BackupItem &item : prepared.additions) {
        if (current.identities.contains(BackupIdentity::of(item))) {
            ++result.existing;
            continue;
        }
        // The id is taken by an item with other content, for instance a note edited after the
        // backup. Both versions are kept, and the added one is marked below.
        const bool clash = current.ids.contains(item.id.toLower());
        const QString newID = newLowercaseID();
        if (item.isNote()) {
            NotePayload payload = item.note();
            if (clash && !payload.title.endsWith(kBackupSuffix))
                payload.title += kBackupSuffix;
            for (AttachmentMeta &meta : payload.attachments) {
                // A blob that was stored gives the note its new id. Otherwise the note keeps the
                // backup's id and the attachment counts as missing.
                if (const auto blob = prepared.blobs.find(meta.id); blob != prepared.blobs.end()) {
                    meta.id = blob->second;
                    used.insert(blob->second);
                } else {
                    missing.insert(meta.id);
                }
            }
            notes.push_back({ newID, std::move(payload), false });
        } else {
            PasswordPayload payload = item.password();
            if (clash) {
                // An entry keeps its title on a clash and is flagged for review instead of getting
                // the suffix.
                payload.needsReview = true;
                payload.reviewReason = std::nullopt;
            }
            entries.push_back({ newID, std::move(payload), false });
        }
    }
    if (!notes.empty() || !entries.empty())
        vault.addRestored(notes, entries);
    result.notes = static_cast<int>(notes.size());
    result.passwords = static_cast<int>(entries.size());
    // Counts distinct files, not references: two added notes sharing one attachment count 1.
    result.attachments = static_cast<int>(used.size());
    result.missingAttachments = static_cast<int>(missing.size());
    return { result, used };
}

} // namespace pellum
