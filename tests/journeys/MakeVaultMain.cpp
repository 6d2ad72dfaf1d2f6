// pellum-make-vault: writes a device-only vault file for the journeys, so a
// journey can start on a vault larger or stranger than it could type.
//
//   pellum-make-vault --file PATH --password PW [--notes N] [--passwords N]
//                     [--note-title-chars N] [--note-body-chars N]
//
// --notes and --passwords add that many notes (bodies of 500 to 5 000
// characters of prose) and password entries; --note-title-chars and
// --note-body-chars each add one note whose title or body has that many
// characters. Fixed seeds: every run writes the same texts.
#include "vault/LocalStore.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>

namespace {

using namespace pellum;

QString prose(std::mt19937 &rng, qsizetype characters)
{
    static const char *const words[] = { "toplantı", "notları", "için", "yarın", "sabah", "proje", "takvim",
        "öneri", "müşteri", "görüşme", "bütçe", "rapor", "şirket", "ve", "ile", "bir" };
    std::uniform_int_distribution<int> pick(0, 15);
    QString out;
    out.reserve(characters + 16);
    while (out.size() < characters) {
        out += QString::fromUtf8(words[pick(rng)]);
        out += QLatin1Char(' ');
    }
    out.truncate(characters);
    return out;
}

struct Writer {
    LocalStore store;
    SymmetricKey dek = randomDataKey();
    int count = 0;

    Writer(const QString &path, const QString &password)
        : store(path)
    {
        const AccountInfo account = AccountInfo::localVault();
        const DerivedKeys keys = deriveKeys(account.normEmail, std::nullopt, password);
        store.file.account = account;
        store.file.wrappedDek = wrapDEK(dek, keys.kek);
    }

    QString nextID()
    {
        return QStringLiteral("%1-0000-4000-8000-000000000000").arg(count++, 8, 16, QLatin1Char('0'));
    }

    void put(const QString &kind, const QByteArray &json)
    {
        const QString id = nextID();
        store.upsert({ id, kind, sealBytes(json, dek, itemAssociatedData(id, kind)), false, 0, false });
    }

    void note(const QString &title, const QString &body)
    {
        NotePayload p;
        p.title = title;
        p.body = body;
        p.createdAt = Date::fromSecondsSince1970(1.7e9 + count);
        p.modifiedAt = p.createdAt;
        put(kinds::note, p.encode());
    }

    void password(int n)
    {
        PasswordPayload p;
        p.title = QStringLiteral("Hesap %1").arg(n);
        p.url = QStringLiteral("https://ornek%1.com.tr/giris").arg(n);
        p.username = QStringLiteral("kullanici%1@example.org").arg(n);
        p.password = QStringLiteral("Gz7!kQ2#pL%1").arg(n);
        p.createdAt = Date::fromSecondsSince1970(1.7e9 + count);
        p.modifiedAt = p.createdAt;
        put(kinds::password, p.encode());
    }
};

int usage(const char *program)
{
    std::fprintf(stderr,
        "usage: %s --file PATH --password PW [--notes N] [--passwords N] [--note-title-chars N] "
        "[--note-body-chars N]\n",
        program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QString file;
    QString password;
    long notes = 0;
    long passwords = 0;
    long titleChars = 0;
    long bodyChars = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char *value = argv[i + 1];
        if (std::strcmp(argv[i], "--file") == 0)
            file = QString::fromLocal8Bit(value);
        else if (std::strcmp(argv[i], "--password") == 0)
            password = QString::fromLocal8Bit(value);
        else if (std::strcmp(argv[i], "--notes") == 0)
            notes = std::strtol(value, nullptr, 10);
        else if (std::strcmp(argv[i], "--passwords") == 0)
            passwords = std::strtol(value, nullptr, 10);
        else if (std::strcmp(argv[i], "--note-title-chars") == 0)
            titleChars = std::strtol(value, nullptr, 10);
        else if (std::strcmp(argv[i], "--note-body-chars") == 0)
            bodyChars = std::strtol(value, nullptr, 10);
        else
            return usage(argv[0]);
    }
    if (argc % 2 == 0 || file.isEmpty() || password.isEmpty() || notes < 0 || passwords < 0)
        return usage(argv[0]);
    try {
        Writer writer(file, password);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> length(500, 5000);
        for (long n = 0; n < notes; ++n)
            writer.note(QStringLiteral("Not %1").arg(n), prose(rng, length(rng)));
        for (long n = 0; n < passwords; ++n)
            writer.password(static_cast<int>(n));
        if (titleChars > 0)
            writer.note(prose(rng, titleChars), QStringLiteral("Uzun başlıklı not"));
        if (bodyChars > 0)
            writer.note(QStringLiteral("Uzun gövdeli not"), prose(rng, bodyChars));
        writer.store.save();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pellum-make-vault: %s\n", e.what());
        return 1;
    }
    return 0;
}
