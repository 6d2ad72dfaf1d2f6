#pragma once

// A device-only vault file for the benchmarks: seven notes of Turkish prose
// for every three password entries, sealed under a data key wrapped by the
// given master password, with fixed seeds so every run writes the same.

#include "vault/LocalStore.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"

#include <QString>

#include <random>

namespace pellum::bench {

inline QString proseText(std::mt19937 &rng, int characters)
{
    static const char *words[] = { "toplantı", "notları", "için", "yarın", "sabah", "proje", "takvim", "öneri",
        "müşteri", "görüşme", "bütçe", "rapor", "şirket", "ve", "ile", "bir" };
    std::uniform_int_distribution<int> pick(0, 15);
    QString out;
    while (out.size() < characters) {
        out += QString::fromUtf8(words[pick(rng)]);
        out += QLatin1Char(' ');
    }
    return out;
}

// Makes the store's document a device-only vault whose new data key is
// wrapped by the password; the data key.
inline SymmetricKey startLocalVault(LocalStore &writer, const QString &password)
{
    const AccountInfo account = AccountInfo::localVault();
    const DerivedKeys keys = deriveKeys(account.normEmail, std::nullopt, password);
    SymmetricKey dek = randomDataKey();
    writer.file.account = account;
    writer.file.wrappedDek = wrapDEK(dek, keys.kek);
    return dek;
}

inline void writeLocalVault(const QString &path, int items, const QString &password, int bodyCharacters)
{
    LocalStore writer(path);
    const SymmetricKey dek = startLocalVault(writer, password);
    std::mt19937 rng(7);
    for (int i = 0; i < items; ++i) {
        const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'));
        QByteArray json;
        QString kind;
        if (i % 10 < 7) {
            NotePayload p;
            p.title = QStringLiteral("Not %1").arg(i);
            p.body = proseText(rng, bodyCharacters);
            p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
            p.modifiedAt = p.createdAt;
            json = p.encode();
            kind = kinds::note;
        } else {
            PasswordPayload p;
            p.title = QStringLiteral("Hesap %1").arg(i);
            p.url = QStringLiteral("https://örnek%1.com.tr/giriş").arg(i);
            p.username = QStringLiteral("kullanici%1@example.org").arg(i);
            p.password = QStringLiteral("Gz7!kQ2#pL%1").arg(i);
            p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
            p.modifiedAt = p.createdAt;
            json = p.encode();
            kind = kinds::password;
        }
        writer.upsert({ id, kind, sealBytes(json, dek, itemAssociatedData(id, kind)), false, 0, false });
    }
    writer.save();
}

} // namespace pellum::bench
