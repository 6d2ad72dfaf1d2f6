#pragma once

// Shared pieces of the vault tests: a file system whose atomic-save steps
// can be made to fail, a fixed data key, sealed-item builders and a fixture
// with a vault on a temporary folder and a clock the test moves.

#include "vault/ISODate.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <memory>

namespace pellum::test {

// Makes one step of the next atomic saves fail. writeAll fails after half
// the bytes are on disk, so a torn file would show.
class FaultyFileSystem : public VaultFileSystem {
public:
    enum class Fault { none, write, sync, rename };
    Fault fault = Fault::none;
    // The failed step's errno; 0: EIO for write and sync, EXDEV for rename.
    int code = 0;
    int saves = 0;
    // Runs in each save once its temporary file is written, before the
    // rename: what another writer does meanwhile.
    std::function<void()> whileWriting;

    using VaultFileSystem::writeAtomically;
    FileIdentity writeAtomically(const QString &path, const Producer &produce, const ReplaceGuard &guard) override
    {
        ++saves;
        return VaultFileSystem::writeAtomically(path, produce, guard);
    }

protected:
    void writeAll(int fd, QByteArrayView bytes) override
    {
        if (fault == Fault::write) {
            VaultFileSystem::writeAll(fd, bytes.first(bytes.size() / 2));
            throw FileSystemError("write", code ? code : EIO);
        }
        VaultFileSystem::writeAll(fd, bytes);
    }
    void syncFile(int fd) override
    {
        if (fault == Fault::sync)
            throw FileSystemError("fsync", code ? code : EIO);
        VaultFileSystem::syncFile(fd);
        if (whileWriting)
            whileWriting();
    }
    void renameFile(const QByteArray &from, const QByteArray &to) override
    {
        if (fault == Fault::rename)
            throw FileSystemError("rename", code ? code : EXDEV);
        VaultFileSystem::renameFile(from, to);
    }
};

inline SymmetricKey testKey(std::uint8_t seed = 7)
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(seed + i);
    return k;
}

inline Date at(const char *iso)
{
    return *parseISODate(QString::fromLatin1(iso));
}

inline NotePayload notePayload(const QString &title, const QString &body = {}, Date when = at("2024-05-01T10:00:00Z"))
{
    NotePayload p;
    p.title = title;
    p.body = body;
    p.createdAt = when;
    p.modifiedAt = when;
    return p;
}

inline PasswordPayload passwordPayload(
    const QString &title, const QString &password, Date when = at("2024-05-01T10:00:00Z"))
{
    PasswordPayload p;
    p.title = title;
    p.url = QStringLiteral("https://example.com");
    p.username = QStringLiteral("ayse");
    p.password = password;
    p.createdAt = when;
    p.modifiedAt = when;
    return p;
}

inline StoredItem sealedItem(const QString &id, const QString &kind, const QByteArray &json, bool deleted = false,
    qint64 rev = 0, bool dirty = false, const SymmetricKey &key = testKey())
{
    return StoredItem { id, kind, sealBytes(json, key, itemAssociatedData(id, kind)), deleted, rev, dirty };
}

inline StoredItem noteItem(
    const QString &id, const NotePayload &p, bool deleted = false, qint64 rev = 0, bool dirty = false)
{
    return sealedItem(id, kinds::note, p.encode(), deleted, rev, dirty);
}

inline StoredItem passwordItem(
    const QString &id, const PasswordPayload &p, bool deleted = false, qint64 rev = 0, bool dirty = false)
{
    return sealedItem(id, kinds::password, p.encode(), deleted, rev, dirty);
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A vault on a temporary folder. Items placed with seed() are written to
// disk before the vault opens.
class VaultTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FaultyFileSystem fs;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    Date clock = at("2024-06-01T12:00:00Z");
    int changes = 0;

    QString path() const { return dir.path() + QStringLiteral("/Pellum/vault.json"); }

    void SetUp() override { store = std::make_unique<LocalStore>(path(), fs); }

    void seed(std::vector<StoredItem> items)
    {
        for (auto &i : items)
            store->upsert(i);
        store->save();
    }

    void open()
    {
        vault = std::make_unique<Vault>(*store, testKey(), [this] { return clock; });
        vault->onLocalChange = [this] { ++changes; };
    }

    // The vault file as it is on disk now.
    VaultFile onDisk() const
    {
        auto f = VaultFile::decode(readBytes(path()));
        return f ? *f : VaultFile {};
    }

    std::optional<NotePayload> storedNote(const QString &id) const
    {
        auto item = store->item(id);
        if (!item || item->payload.isEmpty())
            return std::nullopt;
        return NotePayload::decode(unseal(item->payload, testKey(), itemAssociatedData(id, kinds::note)));
    }

    std::optional<PasswordPayload> storedPassword(const QString &id) const
    {
        auto item = store->item(id);
        if (!item || item->payload.isEmpty())
            return std::nullopt;
        return PasswordPayload::decode(unseal(item->payload, testKey(), itemAssociatedData(id, kinds::password)));
    }

    void failSaves() { fs.fault = FaultyFileSystem::Fault::rename; }
    void healSaves() { fs.fault = FaultyFileSystem::Fault::none; }
};

} // namespace pellum::test
