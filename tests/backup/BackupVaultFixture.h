/*
 * Sets up a vault and an attachment store that share one key in a temporary folder, without a
 * server. The helpers put notes, passwords and encrypted attachment files into them, and current()
 * can report the vault as locked.
 */
#pragma once

#include "BackupTestSupport.h"

#include "attachments/AttachmentFormat.h"
#include "attachments/AttachmentManager.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QTemporaryDir>

#include <memory>

namespace pellum::test {

// A device vault in a temporary folder with an attachment store beside it
// (offline: no server), and helpers to fill it.
struct VaultRig {
    // Declared first and so destroyed last: the store, vault and manager are gone before the
    // folder is removed.
    QTemporaryDir dir;
    QString name;
    SymmetricKey key;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<AttachmentManager> manager;
    bool locked = false;

    explicit VaultRig(QString folderName = QStringLiteral("a"), std::uint8_t keySeed = 1)
        : name(std::move(folderName))
        , key(fixedKey(keySeed))
    {
        QDir(dir.path()).mkpath(name);
        store = std::make_unique<LocalStore>(folder() + QStringLiteral("/vault.json"));
        // The account and wrapped key are set before the vault is built on this store.
        store->file.account = AccountInfo::localVault();
        store->file.wrappedDek = QStringLiteral("v1.AAAA");
        vault = std::make_unique<Vault>(*store, key);
        manager = std::make_unique<AttachmentManager>(
            folder() + QStringLiteral("/attachments"), [] { return std::shared_ptr<AttachmentAPI>(); });
    }

    QString folder() const { return dir.filePath(name); }
    QString storeFolder() const { return manager->directory(); }
    // Locking is a flag alone: the vault and its items stay, so a test can clear it and go on.
    Vault *current() { return locked ? nullptr : vault.get(); }

    // A note with an attachment of the given content stored under the id.
    QString noteWithAttachment(const QString &title, const QString &id, const QByteArray &content)
    {
        const QString note = vault->createNote(title, QStringLiteral("içerik")).id;
        storeAttachment(id, content);
        vault->addAttachment(note, testMeta(id, content.size()));
        return note;
    }
    void storeAttachment(const QString &id, const QByteArray &content)
    {
        QDir().mkpath(storeFolder());
        // The id names the file and also goes into the encryption, so a stored file belongs to one
        // id.
        encryptAttachmentData(key, id, content, storeFolder() + u'/' + id);
    }
    QString addPassword(const QString &title) { return vault->addPassword(testPassword(title)).id; }
    std::vector<StoredItem> items() const { return store->file.items.toVector(); }
};

} // namespace pellum::test
