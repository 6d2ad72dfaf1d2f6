/*
 * Keeps password saves that wait to enter the vault as files, and decides what becomes of each
 * one. takeAll claims the waiting files by renaming them from pending to taken and decodes them;
 * the caller then drops a file with remove or puts it back with restore. A file still marked taken
 * from an earlier run is handed out again by the next takeAll. decidePendingSave compares the
 * sealed contents with the stored item and answers whether to write, copy, skip or report the
 * save. Without a directory the store behaves as if it were empty.
 */
#include "vault/PendingSaveStore.h"

#include "platform/FileCalls.h"
#include "platform/UnicodeText.h"
#include "vault/JSONValue.h"
#include "vault/JSONWriter.h"
#include "vault/VaultFile.h"
#include "vault/VaultFileSystem.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum {
namespace {

const QString kPending = QStringLiteral("pending");
const QString kTaken = QStringLiteral("taken");

// The extension of a file name: after the last dot, with a non-empty name
// before it.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden name and no extension: .pending has none, a.b.taken has
    // taken.
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1);
}

QString withExtension(const QString &url, const QString &extension)
{
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = url.lastIndexOf(QLatin1Char('.'));
    // Only a dot inside the last path component counts, and not at its start. /v/a.pending becomes
    // /v/a.taken, while /x.d/abc keeps its directory name and becomes /x.d/abc.taken.
    const QString stem = (dot > slash + 1) ? url.left(dot) : url;
    return stem + QLatin1Char('.') + extension;
}

// Text order by code point after canonical composition.
bool namePrecedes(const QString &a, const QString &b)
{
    const auto na = a.normalized(QString::NormalizationForm_C).toUcs4();
    const auto nb = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(na.begin(), na.end(), nb.begin(), nb.end());
}

bool exists(const QByteArray &path)
{
    struct stat st { };
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return ::lstat(path.constData(), &st) == 0;
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    // A read that breaks off midway still returns bytes, so the error is checked before they pass
    // for the whole file.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The sealed text as a pending save keeps it (a string) or as the store does (ASCII bytes).
template <typename Sealed>
std::optional<PasswordPayload> openPassword(const Sealed &sealed, const QString &key, const SymmetricKey &dataKey)
{
    try {
        // The item key and kind go in as associated data, so both must be the ones used when
        // sealing. A failure to open and a content that does not decode both come back as nullopt.
        const QByteArray plain = unseal(sealed, dataKey, itemAssociatedData(key, kinds::password));
        return PasswordPayload::decode(plain);
    } catch (const CryptoException &) {
        return std::nullopt;
    }
}

PasswordPayload marked(PasswordPayload p)
{
    p.needsReview = true;
    // With the old reason gone, reviewText picks its banner from the content; a leftover draft
    // reason would override that.
    p.reviewReason.reset();
    return p;
}

} // namespace

std::optional<PendingSave> PendingSave::decode(QByteArrayView bytes)
{
    auto value = JSONValue::parse(bytes);
    if (!value || !value->isObject())
        return std::nullopt;
    const JSONObject &o = value->object();
    const JSONValue *version = jsonLookup(o, QStringLiteral("version"));
    const JSONValue *id = jsonLookup(o, QStringLiteral("id"));
    const JSONValue *payload = jsonLookup(o, QStringLiteral("payload"));
    const JSONValue *base = jsonLookup(o, QStringLiteral("base"));
    if (!version || !version->isNumber() || !id || !id->isString() || !payload || !payload->isString())
        return std::nullopt;
    const double v = version->number();
    // JSON numbers arrive as doubles. The bound lies just below 2^63, about 9.22e18, so the cast
    // to qint64 stays defined; 1.5 and infinity are refused too.
    if (v != std::trunc(v) || std::fabs(v) >= 9.2e18)
        return std::nullopt;
    PendingSave save;
    save.version = static_cast<qint64>(v);
    save.id = id->string();
    save.payload = payload->string();
    // A missing base and a null one both mean that the save has none. Another type makes the whole
    // save invalid.
    if (base && !base->isNull()) {
        if (!base->isString())
            return std::nullopt;
        save.base = base->string();
    }
    return save;
}

QByteArray PendingSave::encode() const
{
    QByteArray out;
    JSONWriter w(out, JSONWriter::Slashes::escaped);
    w.raw("{");
    w.key("version");
    w.integer(version);
    w.raw(",");
    w.key("id");
    w.string(id);
    w.raw(",");
    w.key("payload");
    w.string(payload);
    if (base) {
        w.raw(",");
        w.key("base");
        w.string(*base);
    }
    w.raw("}");
    w.flush();
    return out;
}

PendingSaveStore::PendingSaveStore(std::optional<QString> directory)
    : directory_(std::move(directory))
{
    // Left by a writer that was killed before its rename.
    if (directory_)
        VaultFileSystem::standard().removeStaleTemporaries(*directory_, [](QByteArrayView target) {
            return target.endsWith(".pending") || target.endsWith(".taken");
        });
}

std::vector<QString> PendingSaveStore::files(const QString &extension) const
{
    std::vector<QString> names;
    if (!directory_)
        return names;
    DIR *dir = ::opendir(QFile::encodeName(*directory_).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == u"." || name == u"..")
            continue;
        if (extensionOf(name) == extension)
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, so sorting makes the saves come out in the same order on each
    // run.
    std::sort(names.begin(), names.end(), namePrecedes);
    std::vector<QString> urls;
    urls.reserve(names.size());
    for (const auto &name : names)
        urls.push_back(*directory_ + QLatin1Char('/') + name);
    return urls;
}

void PendingSaveStore::removeAll() const
{
    // Pending files are listed first, so one that is renamed to taken before the second listing is
    // still found there.
    for (const auto &ext : { kPending, kTaken })
        for (const auto &url : files(ext))
            ::unlink(QFile::encodeName(url).constData());
}

std::vector<PendingSaveStore::Taken> PendingSaveStore::takeAll() const
{
    // Listed before the renames below; afterwards the files just claimed would be found here and
    // added a second time.
    std::vector<QString> urls = files(kTaken);
    for (const auto &pending : files(kPending)) {
        const QString target = withExtension(pending, kTaken);
        // A false result means the rename worked. If a.taken is still there, a.pending stays where
        // it is and waits for a later call, so neither save overwrites the other.
        if (!platform::renameWithoutReplacing(QFile::encodeName(pending), QFile::encodeName(target)))
            urls.push_back(target);
    }
    std::vector<Taken> taken;
    taken.reserve(urls.size());
    for (const auto &url : urls) {
        // A file that cannot be read or decoded is still returned, with an empty save, so the
        // caller has its path to act on.
        Taken t { url, std::nullopt };
        if (auto bytes = readAll(url))
            t.save = PendingSave::decode(*bytes);
        taken.push_back(std::move(t));
    }
    return taken;
}

void PendingSaveStore::restore(const QString &url) const
{
    const QByteArray taken = QFile::encodeName(url);
    const QByteArray pending = QFile::encodeName(withExtension(url, kPending));
    // A newer save of the same name wins over the one put back.
    if (exists(pending)) {
        ::unlink(taken.constData());
        return;
    }
    // A newer save may appear between the check above and the rename, which then fails and leaves
    // the newer one in place. If it fails with no pending file there, the taken one is kept, as it
    // may be the only copy.
    if (platform::renameWithoutReplacing(taken, pending) && exists(pending))
        ::unlink(taken.constData());
}

void PendingSaveStore::remove(const QString &url) const
{
    ::unlink(QFile::encodeName(url).constData());
}

PendingSaveDecision decidePendingSave(
    const std::optional<StoredItem> &local, const PendingSave &save, const SymmetricKey &dataKey)
{
    using Kind = PendingSaveDecision::Kind;
    // The id is part of the associated data, so it needs the same lower-case form for all three
    // texts opened here.
    const QString key = platform::lowercasedRoot(save.id);
    std::optional<PasswordPayload> localContent;
    if (local && !local->payload.isEmpty())
        localContent = openPassword(local->payload, key, dataKey);
    const auto incoming = openPassword(save.payload, key, dataKey);
    if (!incoming)
        return { Kind::unreadable, {} };
    // A base shows that the save changed an existing entry. If that entry is gone, the result is a
    // copy for review; without a base it is a new entry and is written as it stands.
    if (!local)
        return save.base ? PendingSaveDecision { Kind::copy, marked(*incoming) }
                         : PendingSaveDecision { Kind::write, *incoming };
    if (!localContent || local->deleted)
        return { Kind::copy, marked(*incoming) };
    // Only the passwords are compared, so a save that differs in other fields alone changes
    // nothing.
    if (incoming->password == localContent->password)
        return { Kind::nothing, {} };
    if (!save.base)
        return { Kind::copy, marked(*incoming) };
    const auto base = openPassword(*save.base, key, dataKey);
    // The stored password must still be the one the save started from. With base A, stored A and
    // incoming B, B is written; with stored C, someone changed it in between and B becomes a copy
    // for review.
    if (!base || base->password != localContent->password)
        return { Kind::copy, marked(*incoming) };
    // Starting from the stored entry keeps its title, notes and unknown keys; just the password
    // and its change date come from the save.
    PasswordPayload merged = *localContent;
    merged.password = incoming->password;
    merged.modifiedAt = incoming->modifiedAt;
    return { Kind::write, merged };
}

} // namespace pellum
