#include "VaultFileFixture.h"
#include "VaultTestSupport.h"

#include "platform/ThreadPools.h"
#include "support/PoolThreads.h"
#include "vault/JSONValue.h"
#include "vault/PurposeLabels.h"

#include <functional>
#include <random>
#include <set>
#include <string>

using namespace pellum;
using namespace pellum::test;

namespace {

// A vault file committed with the tests: an account vault (data key 0x40…0x5F
// wrapped under the password of golden.json) with a note, a password entry, a
// trashed note, a setting, a deletion tombstone, an item whose payload is not
// ASCII base64, custom notebooks and a share cache. Every build must read it
// and write it back to the same bytes.
QByteArray committedVault()
{
    return readBytes(QStringLiteral(PELLUM_TEST_DATA "/vault.json"));
}

SymmetricKey committedKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(0x40 + i);
    return k;
}

Bytes nonceFrom(std::uint8_t first)
{
    Bytes nonce(12);
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = static_cast<std::uint8_t>(first + i);
    return nonce;
}

const QString kNoteID = QStringLiteral("9f1c2a9e-5b7d-4c3e-8a21-6d0e4f7b3c58");
const QString kPasswordID = QStringLiteral("0B6E4A1C-2F3D-4E5A-9B8C-7D6E5F4A3B2C");
const QString kTrashedID = QStringLiteral("3a7f9c2e-1d4b-4e6a-8c0f-5b2d9e7a1c3f");
const QString kTombstoneID = QStringLiteral("7d0c4b2a-9e8f-4a1b-b3c5-d6e7f8091a2b");
const QString kHostileID = QStringLiteral("e5c1a2b3-c4d5-4e6f-8a9b-0c1d2e3f4a5b");

class VaultFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/Pellum/vault.json"); }
};

// Reading in place gives what reading gives, or nothing where a payload
// holds anything but printable ASCII and escaped slashes (InPlace::no) and,
// in a large file, where the reader's guesses where items start meet a
// text like the one between items (InPlace::mayGiveUp). Each payload is
// then a part of the buffer, ends as an owned array does, and outlives the
// array the buffer came in.
enum class InPlace { reads, no, mayGiveUp };

void expectReadInPlace(const QByteArray &document, const std::optional<VaultFile> &read, InPlace expected)
{
    QByteArray bytes = document;
    const auto inPlace = VaultFile::decodeInPlace(bytes);
    bytes = QByteArray();
    if (expected != InPlace::mayGiveUp || inPlace) {
        ASSERT_EQ(inPlace.has_value(), read.has_value() && expected != InPlace::no);
    }
    if (!inPlace)
        return;
    ASSERT_TRUE(*inPlace == *read);
    for (const StoredItem &item : inPlace->items)
        ASSERT_EQ(item.payload.constData()[item.payload.size()], '\0');
}

} // namespace

TEST_F(VaultFileTest, TheCommittedFileIsWrittenBackByteForByte)
{
    const QByteArray golden = committedVault();
    ASSERT_FALSE(golden.isEmpty());

    // In memory, whole and through the sink in pieces.
    const auto decoded = VaultFile::decode(golden);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encode(), golden);
    QByteArray pieces;
    decoded->encode([&pieces](QByteArrayView piece) { pieces.append(piece); });
    EXPECT_EQ(pieces, golden);

    // Loaded from disk by the store and saved again.
    writeBytes(path(), golden);
    {
        LocalStore store(path());
        ASSERT_FALSE(store.loadProblem());
        EXPECT_EQ(store.file.items.size(), 6u);
        store.save();
    }
    EXPECT_EQ(readBytes(path()), golden);
}

TEST_F(VaultFileTest, TheCommittedFileOpensWithItsKey)
{
    writeBytes(path(), committedVault());
    LocalStore store(path());
    ASSERT_TRUE(store.hasVault());
    Vault vault(store, committedKey());

    ASSERT_EQ(vault.notes().size(), 2u);
    EXPECT_EQ(vault.notes()[0].id, kNoteID);
    EXPECT_EQ(vault.notes()[0].payload.title, QStringLiteral("Alışveriş listesi"));
    EXPECT_EQ(vault.notes()[0].payload.body, QStringLiteral("süt, ekmek / peynir\n- [ ] zeytin"));
    EXPECT_EQ(vault.notes()[1].id, kTrashedID);
    EXPECT_TRUE(vault.notes()[1].deleted);
    ASSERT_EQ(vault.passwords().size(), 1u);
    EXPECT_EQ(vault.passwords()[0].payload.password, QStringLiteral("Qz7!\"/\\k"));
    EXPECT_EQ(vault.customNotebooks(), (QStringList { QStringLiteral("İş"), QStringLiteral("Ev") }));
    // The payload that is not ASCII base64 does not open, and stays as it is.
    EXPECT_EQ(vault.tamperedIDs(), QStringList { kHostileID });
    EXPECT_EQ(store.item(kHostileID)->payload, QStringLiteral("v1.çözülmez/veri==").toUtf8());
    EXPECT_TRUE(store.item(kTombstoneID)->payload.isEmpty());
    EXPECT_EQ(vault.pendingCount(), 2);
}

namespace {

// The committed file with `spaces` after every token that may be followed by
// white space and before every one that may be preceded by it (strings are
// copied as they stand).
QByteArray spacedOut(const QByteArray &compact, const QByteArray &spaces)
{
    QByteArray out;
    bool inString = false;
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (inString) {
            out.append(c);
            if (c == '\\')
                out.append(compact[++i]);
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        const bool closes = c == '}' || c == ']' || c == ',' || c == ':';
        if (closes)
            out.append(spaces);
        out.append(c);
        if (closes || c == '{' || c == '[')
            out.append(spaces);
    }
    return spaces + out + spaces;
}

} // namespace

TEST_F(VaultFileTest, WhiteSpaceBetweenTokensReadsAsTheCompactFile)
{
    const QByteArray compact = committedVault();
    const auto expected = VaultFile::decode(compact);
    ASSERT_TRUE(expected);

    struct Case {
        const char *name;
        QByteArray document;
    };
    const std::vector<Case> cases {
        // Re-indented by a common JSON tool, which also drops the escapes
        // before slashes and escapes every letter beyond ASCII.
        { "indented by a tool", readBytes(QStringLiteral(PELLUM_TEST_DATA "/vault-indented.json")) },
        { "one space", spacedOut(compact, " ") },
        { "every kind of white space", spacedOut(compact, " \t\r\n  ") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.document.isEmpty());
        const auto decoded = VaultFile::decode(c.document);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(*decoded == *expected);
        // Written back in the writer's own style.
        EXPECT_TRUE(decoded->encode() == compact);

        // The store reads it as a vault, and the vault opens with its key.
        writeBytes(path(), c.document);
        LocalStore store(path());
        ASSERT_FALSE(store.loadProblem());
        ASSERT_TRUE(store.hasVault());
        EXPECT_EQ(store.file.cursor, 1234);
        Vault vault(store, committedKey());
        EXPECT_EQ(vault.notes().size(), 2u);
        EXPECT_EQ(vault.passwords().size(), 1u);
    }
}

TEST_F(VaultFileTest, FixedInputsSealToTheCommittedText)
{
    writeBytes(path(), committedVault());
    LocalStore store(path());
    Vault vault(store, committedKey());
    const auto note = vault.note(kNoteID);
    ASSERT_TRUE(note);
    const QByteArray json = note->payload.encode();
    const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t *>(json.constData()),
        static_cast<std::size_t>(json.size()));
    EXPECT_EQ(detail::sealBytesWithNonce(plain, committedKey(), itemAssociatedData(kNoteID, kinds::note), nonceFrom(0x10)),
        store.item(kNoteID)->payload);
}

TEST_F(VaultFileTest, PayloadsReadAsTheBytesOfTheirText)
{
    struct Case {
        const char *name;
        QByteArray literal; // the JSON string as it stands in the file
        std::optional<QByteArray> payload; // none: the file is refused
    };
    const std::vector<Case> cases {
        { "plain base64", R"("v1.QUJD")", QByteArray("v1.QUJD") },
        { "escaped slashes", R"("v1.a\/b\/\/c\/")", QByteArray("v1.a/b//c/") },
        { "empty", R"("")", QByteArray() },
        { "other escapes", R"("v1.\"\\\n\u00e7\ud83d\ude00")", QByteArray("v1.\"\\\n\xC3\xA7\xF0\x9F\x98\x80") },
        { "raw UTF-8", "\"v1.\xC3\xA7/\"", QByteArray("v1.\xC3\xA7/") },
        { "invalid UTF-8", "\"v1.\xFF\"", std::nullopt },
        { "raw control character", "\"v1.\x01\"", std::nullopt },
        { "unknown escape", R"("v1.\q")", std::nullopt },
        { "unterminated", R"("v1.QUJD)", std::nullopt },
        { "backslash at the end", R"("v1.\)", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray document
            = R"({"version":1,"cursor":0,"items":[{"id":"a","kind":"note","payload":)" + c.literal
            + R"(,"deleted":false,"rev":0,"dirty":false}]})";
        const auto decoded = VaultFile::decode(document);
        ASSERT_EQ(decoded.has_value(), c.payload.has_value());
        if (!decoded)
            continue;
        ASSERT_EQ(decoded->items.size(), 1u);
        EXPECT_EQ(decoded->items[0].payload, *c.payload);
        // Written back in the file's own style, the same text as any other string.
        EXPECT_TRUE(decoded->encode().contains(
            "\"payload\":" + encodeJSONString(QString::fromUtf8(*c.payload)) + ",\"deleted\""));
        EXPECT_EQ(VaultFile::decode(decoded->encode()), decoded);
    }
}

TEST_F(VaultFileTest, APayloadThatIsNotUTF8CannotBeWritten)
{
    for (const QByteArray &bytes : { QByteArray("v1.\xFF"), QByteArray("v1.\xC3"), QByteArray("\xED\xA0\x80") }) {
        VaultFile f;
        f.items.push_back({ QStringLiteral("a"), kinds::note, bytes, false, 0, true });
        EXPECT_THROW(f.encode(), JSONWriteError) << bytes.toHex().toStdString();
    }
}

TEST_F(VaultFileTest, EveryFieldIsWrittenAsTheFirstWriterWroteIt)
{
    const QByteArray golden = readBytes(QStringLiteral(PELLUM_TEST_DATA "/every-field.json"));
    ASSERT_FALSE(golden.isEmpty());
    const VaultFile built = everyFieldVault();

    EXPECT_TRUE(built.encode() == golden);
    QByteArray pieces;
    built.encode([&](QByteArrayView piece) { pieces.append(piece); });
    EXPECT_TRUE(pieces == golden);
    const auto decoded = VaultFile::decode(golden);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == built);

    writeBytes(path(), golden);
    {
        LocalStore store(path());
        ASSERT_FALSE(store.loadProblem());
        EXPECT_EQ(store.file.items.size(), built.items.size());
        store.save();
    }
    EXPECT_TRUE(readBytes(path()) == golden);
}

// A device-only vault's own salt stands last in its account record, as
// base64; a record without one is the older form, which every build reads
// and writes as it was. A salt that is not exactly one refuses the file.
TEST_F(VaultFileTest, TheAccountRecordKeepsTheVaultsOwnSalt)
{
    VaultFile older;
    older.account = AccountInfo::localVault();
    older.wrappedDek = QStringLiteral("v1.AAAA");
    const QByteArray olderText = older.encode();
    const QByteArray olderRecord = R"("account":{"mode":"local","email":"","normEmail":"local"},)";
    ASSERT_TRUE(olderText.contains(olderRecord)) << olderText.toStdString();
    ASSERT_TRUE(VaultFile::decode(olderText));
    EXPECT_EQ(VaultFile::decode(olderText)->account->keySalt, std::nullopt);

    Bytes salt(kVaultSaltSize);
    for (std::size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<std::uint8_t>(0xE0 + i);
    VaultFile salted = older;
    salted.account->keySalt = salt;
    const QByteArray saltedText = salted.encode();
    // Slashes escaped, as everywhere in the file.
    EXPECT_TRUE(
        saltedText.contains(R"("normEmail":"local","keySalt":"4OHi4+Tl5ufo6err7O3u7\/Dx8vP09fb3+Pn6+\/z9\/v8="},)"))
        << saltedText.toStdString();
    const auto decoded = VaultFile::decode(saltedText);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == salted);
    expectReadInPlace(saltedText, decoded, InPlace::reads);

    const auto withSalt = [&](const QByteArray &value) {
        QByteArray text = olderText;
        return text.replace(
            olderRecord, R"("account":{"mode":"local","email":"","normEmail":"local","keySalt":)" + value + "},");
    };
    const struct {
        const char *name;
        QByteArray value;
        bool reads;
    } cases[] = {
        { "null, as no salt", "null", true },
        { "31 bytes", R"("4OHi4+Tl5ufo6err7O3u7/Dx8vP09fb3+Pn6+/z9/g==")", false },
        { "33 bytes", R"("4OHi4+Tl5ufo6err7O3u7/Dx8vP09fb3+Pn6+/z9/v8A")", false },
        { "padding missing", R"("4OHi4+Tl5ufo6err7O3u7/Dx8vP09fb3+Pn6+/z9/v8")", false },
        { "not base64", R"("4OHi4+Tl5ufo6err7O3u7/Dx8vP09fb3+Pn6+/z9/v8*")", false },
        { "empty", R"("")", false },
        { "a number", "32", false },
        { "twice", R"("4OHi4+Tl5ufo6err7O3u7/Dx8vP09fb3+Pn6+/z9/v8=","keySalt":null)", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = withSalt(c.value);
        const auto read = VaultFile::decode(text);
        ASSERT_EQ(read.has_value(), c.reads) << text.toStdString();
        if (read) {
            EXPECT_EQ(read->account->keySalt, std::nullopt);
        }
    }
}

TEST_F(VaultFileTest, ALargeVaultReadsBackAsItWasWritten)
{
    // Several times the writer's largest buffer, with payloads of every
    // length class and all three kinds.
    FixtureBytes bytes(7);
    VaultFile f;
    f.account = AccountInfo::localVault();
    f.wrappedDek = QStringLiteral("v1.") + QString::fromLatin1(bytes.base64(80));
    f.cursor = 123'456;
    const QString kinds[] = { kinds::note, kinds::password, kinds::setting };
    for (int i = 0; i < 3'000; ++i) {
        const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'));
        const bool tombstone = i % 97 == 5;
        f.items.push_back({ i % 2 ? id.toUpper() : id, kinds[i % 3],
            tombstone ? QByteArray() : bytes.base64(static_cast<qsizetype>(bytes.next() % 2'200)), tombstone, i,
            i % 3 == 0 });
    }
    const QByteArray encoded = f.encode();
    ASSERT_GT(encoded.size(), 3 << 20);
    const auto decoded = VaultFile::decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == f);
    EXPECT_TRUE(decoded->encode() == encoded);
    expectReadInPlace(encoded, decoded, InPlace::reads);
    {
        // Read by a background job with one thread per pool: the parts never
        // wait for a thread.
        const PoolThreads oneThread({ { platform::jobPool(), 1 }, { platform::partPool(), 1 } });
        std::optional<VaultFile> fromJob;
        endsOnPool(platform::jobPool(), [&] { fromJob = VaultFile::decode(encoded); });
        EXPECT_TRUE(fromJob && *fromJob == f);
    }

    LocalStore store(path());
    store.file = f;
    store.save();
    EXPECT_TRUE(readBytes(path()) == encoded);
    LocalStore reloaded(path());
    ASSERT_FALSE(reloaded.loadProblem());
    EXPECT_TRUE(reloaded.file == f);
    EXPECT_TRUE(reloaded.item(f.items[1].id.toLower()).has_value());
}

TEST_F(VaultFileTest, DamageAnywhereInALargeVaultGivesWhatItGivesInASmallOne)
{
    // A file of several mebibytes, whose items the reader may take in parts
    // at once: a damaged item refuses the whole file and a harmless change
    // reads as the intact file, wherever the item stands, the first, the
    // last and those around every mebibyte included.
    FixtureBytes bytes(2024);
    VaultFile f;
    f.account = AccountInfo::localVault();
    f.cursor = 7;
    for (int i = 0; i < 1'200; ++i)
        f.items.push_back({ QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0')),
            kinds::note, "v1." + bytes.base64(3'000), false, i, i % 2 == 0 });
    const QByteArray intact = f.encode();
    ASSERT_GT(intact.size(), 3 << 20);
    ASSERT_EQ(VaultFile::decode(intact), f);

    // Where each item's object starts and ends.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (qsizetype at = intact.indexOf("{\"id\":\""); at >= 0; at = intact.indexOf("{\"id\":\"", at + 1))
        spans.emplace_back(at, intact.indexOf('}', at) + 1);
    ASSERT_EQ(spans.size(), f.items.size());
    std::set<std::size_t> chosen { 0, 1, spans.size() - 1 };
    for (qsizetype mark = spans.front().first + (1 << 20); mark < intact.size(); mark += 1 << 20) {
        std::size_t k = 0;
        while (k + 1 < spans.size() && spans[k + 1].first <= mark)
            ++k;
        for (std::size_t near = k == 0 ? 0 : k - 1; near <= k + 2 && near < spans.size(); ++near)
            chosen.insert(near);
    }

    struct Case {
        const char *name;
        std::function<void(QByteArray &, qsizetype start, qsizetype end)> change;
        bool accepted;
        InPlace inPlace = InPlace::reads;
    };
    const std::vector<Case> cases {
        { "a required key missing",
            [](QByteArray &d, qsizetype start, qsizetype) { d.replace(d.indexOf("\"dirty\"", start), 7, "\"dirtx\""); },
            false },
        { "a key twice", [](QByteArray &d, qsizetype start, qsizetype) { d.insert(start + 1, "\"rev\":1,"); }, false },
        { "a control character in the payload",
            [](QByteArray &d, qsizetype start, qsizetype) { d[d.indexOf("\"payload\":\"", start) + 20] = '\x01'; },
            false },
        { "the comma after it left out",
            [](QByteArray &d, qsizetype, qsizetype end) {
                if (d.at(end) == ',')
                    d.remove(end, 1);
                else
                    d.insert(end, ',');
            },
            false },
        { "the file cut after it", [](QByteArray &d, qsizetype, qsizetype end) { d.truncate(end); }, false },
        { "objects like items in an unknown key",
            [](QByteArray &d, qsizetype start, qsizetype) {
                d.insert(start + 1, R"("zz":[{"id":"x"},{"id":"y","kind":"note"}],)");
            },
            true, InPlace::mayGiveUp },
        { "space around it",
            [](QByteArray &d, qsizetype start, qsizetype end) {
                d.insert(end, " \n\t");
                d.insert(start, "\r\n ");
            },
            true },
    };
    for (const auto &c : cases)
        for (const std::size_t k : chosen) {
            SCOPED_TRACE(std::string(c.name) + " at item " + std::to_string(k));
            QByteArray damaged = intact;
            c.change(damaged, spans[k].first, spans[k].second);
            const auto decoded = VaultFile::decode(damaged);
            ASSERT_EQ(decoded.has_value(), c.accepted);
            if (decoded) {
                ASSERT_TRUE(*decoded == f);
            }
            expectReadInPlace(damaged, decoded, c.inPlace);
        }

    // Unknown keys in every item, each holding objects like items: none of
    // the reader's guesses where an item starts holds.
    QByteArray everywhere = intact;
    everywhere.replace("{\"id\":\"", R"({"zz":[{"q":1},{"id":"x"}],"id":")");
    const auto decoded = VaultFile::decode(everywhere);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == f);
    expectReadInPlace(everywhere, decoded, InPlace::mayGiveUp);
}

TEST_F(VaultFileTest, PayloadsAreEscapedLikeTextWhereverTheSpecialByteFalls)
{
    const QByteArray specials("\"\\/\n\t\x01\x1f\x7f");
    // Past 40 bytes for reading in place, which takes 32 at a time.
    for (qsizetype length = 1; length <= 72; ++length)
        for (qsizetype at = 0; at < length; ++at)
            for (char special : specials) {
                QByteArray payload(length, 'A');
                payload[at] = special;
                VaultFile f;
                f.items.push_back({ QStringLiteral("a"), kinds::note, payload, false, 0, false });
                const QByteArray expected = "\"payload\":" + encodeJSONString(QString::fromLatin1(payload)) + ",";
                const QByteArray encoded = f.encode();
                ASSERT_TRUE(encoded.contains(expected)) << length << " " << at << " " << int(special);
                const auto back = VaultFile::decode(encoded);
                ASSERT_TRUE(back);
                ASSERT_TRUE(back->items[0].payload == payload) << length << " " << at << " " << int(special);
                // DEL is written as it is.
                expectReadInPlace(encoded, back, special == '/' || special == '\x7f' ? InPlace::reads : InPlace::no);
            }
}

TEST_F(VaultFileTest, EscapedKeysAndTextsReadAsWhatTheyStandFor)
{
    const QByteArray document = R"({"\u0076ersion":1,"cursor":3,"items":[{"\u0069d":"\u0041\/b","kind":"n\u006fte",)"
                                R"("payload":"v1.\/x","deleted":false,"rev":2,"dirt\u0079":true}],"ot\u00e7her":"\ud83d\ude00"})";
    const auto decoded = VaultFile::decode(document);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->version, 1);
    EXPECT_EQ(decoded->cursor, 3);
    ASSERT_EQ(decoded->items.size(), 1u);
    EXPECT_EQ(decoded->items[0].id, QStringLiteral("A/b"));
    EXPECT_EQ(decoded->items[0].kind, kinds::note);
    EXPECT_EQ(decoded->items[0].payload, QByteArray("v1./x"));
    EXPECT_TRUE(decoded->items[0].dirty);
    // Without the key it stood for, an item is refused.
    QByteArray missing = document;
    missing.replace(R"("dirt\u0079")", R"("dirt\u0078")");
    EXPECT_FALSE(VaultFile::decode(missing));
}

TEST_F(VaultFileTest, DamagedPayloadsReadAsTheirTextThroughTheJSONTree)
{
    // Items with payloads of many lengths, full of the escaped '/' of the
    // writer; the damage stays inside the payload texts and never adds a
    // quote, so the document stays JSON exactly when every payload is a JSON
    // text. The file reader must then accept it, and give each payload as
    // the UTF-8 of the text the generic reader sees.
    FixtureBytes bytes(77);
    VaultFile f;
    f.version = 1;
    for (int i = 0; i < 6; ++i) {
        StoredItem item;
        item.id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QLatin1Char('0'));
        item.kind = kinds::note;
        item.payload = "v1." + bytes.base64(5 + i * 23);
        f.items.push_back(item);
    }
    const QByteArray seed = f.encode();
    // Where the payload texts lie: after each "payload":" up to its quote.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (qsizetype at = seed.indexOf("\"payload\":\""); at >= 0; at = seed.indexOf("\"payload\":\"", at + 1)) {
        const qsizetype start = at + 11;
        spans.emplace_back(start, seed.indexOf('"', start));
    }
    ASSERT_EQ(spans.size(), f.items.size());
    const QByteArray alphabet
        = QByteArray("\\/u0aF+ ", 8) + QByteArray("\x00\x1f\x7f\x80\xbf\xc2\xc3\xe0\xed\xf0\xf4\xff", 12);
    std::mt19937 rng(7);
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 20'000; ++round) {
        QByteArray damaged = seed;
        std::vector<std::pair<qsizetype, qsizetype>> now = spans;
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < changes; ++c) {
            const std::size_t which = rng() % now.size();
            auto &[start, end] = now[which];
            const qsizetype at = start + static_cast<qsizetype>(rng() % static_cast<unsigned>(end - start + 1));
            const char byte = alphabet.at(static_cast<qsizetype>(rng() % static_cast<unsigned>(alphabet.size())));
            qsizetype grown = 0;
            if (rng() % 3 == 0 && at < end) {
                damaged.remove(at, 1);
                grown = -1;
            } else if (rng() % 2 == 0 && at < end) {
                damaged[at] = byte;
            } else {
                damaged.insert(at, byte);
                grown = 1;
            }
            end += grown;
            for (auto &later : now)
                if (later.first > start) {
                    later.first += grown;
                    later.second += grown;
                }
        }
        const auto decoded = VaultFile::decode(damaged);
        const auto tree = JSONValue::parse(damaged);
        ASSERT_EQ(decoded.has_value(), tree.has_value()) << round;
        // Printable ASCII and escaped slashes only, byte by byte.
        bool plain = true;
        for (const auto &[start, end] : now)
            for (qsizetype i = start; i < end && plain; ++i) {
                const auto c = static_cast<unsigned char>(damaged.at(i));
                if (c == '\\')
                    plain = i + 1 < end && damaged.at(++i) == '/';
                else
                    plain = c >= 0x20 && c < 0x80 && c != '"';
            }
        expectReadInPlace(damaged, decoded, plain ? InPlace::reads : InPlace::no);
        if (!decoded) {
            ++refused;
            continue;
        }
        ++accepted;
        const JSONArray &items = tree->object().at(QStringLiteral("items")).array();
        ASSERT_EQ(decoded->items.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            ASSERT_EQ(decoded->items[i].payload, items[i].object().at(QStringLiteral("payload")).string().toUtf8())
                << round << " " << i;
    }
    EXPECT_GT(accepted, 2'000);
    EXPECT_GT(refused, 2'000);
}

TEST_F(VaultFileTest, ABufferIsFilledAgainOnlyWhenNothingOfTheFileReadIntoItIsLeft)
{
    // Large enough to be read in place, in parts, and its buffer kept.
    FixtureBytes bytes(31);
    const auto vaultOf = [&bytes](int items) {
        VaultFile f;
        f.account = AccountInfo::localVault();
        for (int i = 0; i < items; ++i)
            f.items.push_back({ QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0')),
                kinds::note, "v1." + bytes.base64(3'000), false, i, false });
        return f;
    };
    const VaultFile first = vaultOf(1'000);
    const VaultFile second = vaultOf(1'000);
    ASSERT_FALSE(first == second);
    VaultFileSystem files;
    writeBytes(path(), first.encode());
    std::optional<StoredItem> held;
    {
        LocalStore store(path(), files);
        ASSERT_TRUE(store.file == first);
        held = store.file.items[500];
    }
    // One payload of the first file is still held: the next file may not
    // be read over it.
    writeBytes(path(), second.encode());
    const char *secondAt = nullptr;
    {
        LocalStore store(path(), files);
        ASSERT_TRUE(store.file == second);
        EXPECT_EQ(held->payload, first.items[500].payload);
        secondAt = store.file.items[0].payload.constData();
    }
    held.reset();
    // Nothing of the second file is left: the third read fills its buffer.
    LocalStore again(path(), files);
    ASSERT_TRUE(again.file == second);
    EXPECT_EQ(again.file.items[0].payload.constData(), secondAt);
}

TEST_F(VaultFileTest, AFileThatOnlyThePlainReadingTakesIsReadAgainAndOpens)
{
    // A payload beyond ASCII among many: reading in place gives up, in
    // parts and in one pass alike, and the store reads the file again.
    for (const int items : { 3, 1'500 }) {
        SCOPED_TRACE(items);
        FixtureBytes bytes(5);
        VaultFile f;
        f.account = AccountInfo::localVault();
        for (int i = 0; i < items; ++i)
            f.items.push_back({ QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0')),
                kinds::note, "v1." + bytes.base64(3'000), false, i, false });
        f.items[items / 2].payload = QStringLiteral("v1.çözülmez/veri==").toUtf8();
        f.items[items - 1].payload = "v1.\\\"\n";
        writeBytes(path(), f.encode());
        LocalStore store(path());
        ASSERT_FALSE(store.loadProblem());
        EXPECT_TRUE(store.file == f);
    }
}
