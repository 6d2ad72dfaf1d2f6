#pragma once

// A vault document built in code with every kind of field and every text the
// file writer treats specially: escapes, control characters, '/', text
// beyond ASCII and beyond the BMP, payloads of every length around the
// writer's sixteen-byte steps and one of 70 000 bytes, tombstones, the
// optional fields. Its bytes as the file writer first wrote them
// are committed as data/every-field.json.

#include "vault/VaultFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pellum::test {

// Deterministic bytes, so the document is the same in every build.
class FixtureBytes {
public:
    explicit FixtureBytes(std::uint32_t seed)
        : state_(seed)
    { }
    std::uint32_t next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // Text of the sealed-payload alphabet (base64, so '/' and '+' often).
    QByteArray base64(qsizetype n)
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        QByteArray out(n, Qt::Uninitialized);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = alphabet[next() % 64];
        return out;
    }

private:
    std::uint32_t state_;
};

inline VaultFile everyFieldVault()
{
    VaultFile f;
    f.version = 1;
    AccountInfo account;
    account.mode = AccountInfo::Mode::remote;
    account.email = QStringLiteral("Ayşe.Öztürk+\"tırnak\"/eğik\\çizgi@örnek.com.tr");
    account.normEmail = QStringLiteral("ayşe.öztürk+\"tırnak\"/eğik\\çizgi@örnek.com.tr");
    account.userId = QStringLiteral("usr/1\t2\u0001\u001f\u007f");
    f.account = account;
    FixtureBytes bytes(20240601);
    f.wrappedDek = QStringLiteral("v1.") + QString::fromLatin1(bytes.base64(80));
    f.cursor = 9'007'199'254'740'993;
    f.lastSyncAt = Date::fromReferenceSeconds(787'654'321.123456);
    f.sealedNotebooks = QString::fromLatin1(bytes.base64(301));
    f.sealedShares = QStringLiteral("paylaşım/🔐/\b\f\n\r\t\"\\ son");

    const QString kinds[] = { kinds::note, kinds::password, kinds::setting, QStringLiteral("ayar/ğ\u00e9") };
    for (int i = 0; i < 72; ++i) {
        StoredItem item;
        item.id = QStringLiteral("%1-0000-4000-8000-%2")
                      .arg(static_cast<uint>(bytes.next()), 8, 16, QLatin1Char('0'))
                      .arg(i, 12, 10, QLatin1Char('0'));
        if (i % 5 == 1)
            item.id = item.id.toUpper();
        item.kind = kinds[i % 4];
        item.rev = i % 3 == 0 ? 0 : static_cast<qint64>(i) * 1'000'003;
        item.dirty = i % 2 == 0;
        if (i % 9 == 4) {
            // A deletion tombstone.
            item.deleted = true;
            item.dirty = true;
        } else {
            // Lengths on both sides of every multiple of sixteen, and one
            // far beyond.
            const qsizetype length = i < 40 ? i : (i == 50 ? 70'000 + i : 1'000 + (i * 613) % 3'000);
            item.payload = bytes.base64(length);
            item.deleted = i % 11 == 3;
        }
        f.items.push_back(std::move(item));
    }
    // Texts that are valid but rare in a real file.
    f.items[3].payload = QByteArray("\"quote\"\\back\\slash/\x01\x1f\x7f\n\tend");
    f.items[5].payload = QByteArray("ascii then ") + QByteArray("\xc5\x9f\xc3\xbc/\xf0\x9f\x94\x90 and \xe2\x82\xac");
    f.items[7].id = QStringLiteral("kimlik-İı-ﬁ-🔐-\u0000-\u2028");
    f.items[8].kind = QStringLiteral("\u00a0\u07ff\u0800\uffff");
    return f;
}

} // namespace pellum::test
