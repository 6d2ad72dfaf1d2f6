// pellum-make-vault: writes a device-only vault file for the journeys, so a
// journey can start on a vault larger or stranger than it could type.
//
//   pellum-make-vault --file PATH --password PW [--notes N] [--passwords N]
//                     [--note-title-chars N] [--note-body-chars N]
//                     [--unreadable-items N] [--marked N --marker TEXT]
//
// --notes and --passwords add that many notes (bodies of 500 to 5 000
// characters of prose) and password entries; --note-title-chars and
// --note-body-chars each add one note whose title or body has that many
// characters. --unreadable-items adds that many items the program cannot
// read, by turns: a note whose payload is not JSON, a note nested 200 000
// deep, a readable note under the first one's id in capitals and a
// readable password under the second one's id. --marked adds that many
// notes whose bodies hold "TEXT-not-K-son" and as many password entries
// whose passwords are "TEXT-parola-K-son" (K from 0), so that a journey can
// look for each of them. Fixed seeds: every run writes the same texts.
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

    // The new item's id.
    QString put(const QString &kind, const QByteArray &json, QString id = {})
    {
        if (id.isEmpty())
            id = nextID();
        // Appended, not put in place: an id may stand twice.
        store.file.items.push_back({ id, kind, sealBytes(json, dek, itemAssociatedData(id, kind)), false, 0, false });
        return id;
    }

    static QByteArray notePayload(const QString &title, const QString &body, int count)
    {
        NotePayload p;
        p.title = title;
        p.body = body;
        p.createdAt = Date::fromSecondsSince1970(1.7e9 + count);
        p.modifiedAt = p.createdAt;
        return p.encode();
    }

    void note(const QString &title, const QString &body) { put(kinds::note, notePayload(title, body, count)); }

    // Items that do not open as themselves; `n` picks the kind, by turns.
    void unreadable(int n)
    {
        switch (n % 4) {
        case 0:
            notJSON_ = put(kinds::note, QByteArrayLiteral("not JSON"));
            break;
        case 1:
            deep_ = put(kinds::note,
                QByteArrayLiteral(R"({"title":"derin","x":)") + QByteArray(200'000, '[') + QByteArray(200'000, ']')
                    + QByteArrayLiteral("}"));
            break;
        case 2:
            put(kinds::note, notePayload(QStringLiteral("Aynı kimlikli not"), QString(), count), notJSON_.toUpper());
            break;
        default:
            put(kinds::password, passwordPayload(n), deep_);
            break;
        }
    }

    QByteArray passwordPayload(int n) const
    {
        PasswordPayload p;
        p.title = QStringLiteral("Hesap %1").arg(n);
        p.url = QStringLiteral("https://ornek%1.com.tr/giris").arg(n);
        p.username = QStringLiteral("kullanici%1@example.org").arg(n);
        p.password = QStringLiteral("Gz7!kQ2#pL%1").arg(n);
        p.createdAt = Date::fromSecondsSince1970(1.7e9 + count);
        p.modifiedAt = p.createdAt;
        return p.encode();
    }

    void password(int n) { put(kinds::password, passwordPayload(n)); }

    void marked(int n, const QString &marker)
    {
        note(QStringLiteral("İşaretli not %1").arg(n),
            QStringLiteral("Bu notun metninde %1-not-%2-son yazıyor.").arg(marker).arg(n));
        PasswordPayload p;
        p.title = QStringLiteral("İşaretli hesap %1").arg(n);
        p.url = QStringLiteral("https://isaretli%1.com.tr").arg(n);
        p.username = QStringLiteral("isaretli%1").arg(n);
        p.password = QStringLiteral("%1-parola-%2-son").arg(marker).arg(n);
        p.createdAt = Date::fromSecondsSince1970(1.7e9 + count);
        p.modifiedAt = p.createdAt;
        put(kinds::password, p.encode());
    }

private:
    // The last not-JSON and deeply nested notes' ids.
    QString notJSON_;
    QString deep_;
};

int usage(const char *program)
{
    std::fprintf(stderr,
        "usage: %s --file PATH --password PW [--notes N] [--passwords N] [--note-title-chars N] "
        "[--note-body-chars N] [--unreadable-items N] [--marked N --marker TEXT]\n",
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
    long unreadable = 0;
    long marked = 0;
    QString marker;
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
        else if (std::strcmp(argv[i], "--unreadable-items") == 0)
            unreadable = std::strtol(value, nullptr, 10);
        else if (std::strcmp(argv[i], "--marked") == 0)
            marked = std::strtol(value, nullptr, 10);
        else if (std::strcmp(argv[i], "--marker") == 0)
            marker = QString::fromLocal8Bit(value);
        else
            return usage(argv[0]);
    }
    if (argc % 2 == 0 || file.isEmpty() || password.isEmpty() || notes < 0 || passwords < 0 || unreadable < 0
        || marked < 0 || (marked > 0 && marker.isEmpty()))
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
        for (long n = 0; n < unreadable; ++n)
            writer.unreadable(static_cast<int>(n));
        for (long n = 0; n < marked; ++n)
            writer.marked(static_cast<int>(n), marker);
        writer.store.rebuildIndex();
        writer.store.save();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pellum-make-vault: %s\n", e.what());
        return 1;
    }
    return 0;
}
