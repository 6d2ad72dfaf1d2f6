/*
 * Checks how notes, passwords and attachment descriptors are read from JSON and written back,
 * keeping keys the reader does not know. decode() fills typed fields, replaces missing or mistyped
 * known values by defaults and puts unknown keys in extra; encode() merges both into one object
 * with sorted keys. Attachment entries that fail their checks are kept beside the valid ones. The
 * tests compare the exact bytes written, or decode the output again and compare payloads.
 * displayHost() is checked on its own at the end.
 */
#include "vault/ISODate.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"

#include <gtest/gtest.h>

using namespace pellum;

namespace {

// The letters in this id matter: its uppercase form differs and is refused, which gives the tests
// an invalid id that is otherwise well formed. kValidId2 has digits only and would not change.
const char *kValidId = "123e4567-e89b-12d3-a456-426614174000";
const char *kValidId2 = "00000000-0000-4000-8000-000000000001";

// Decodes a note that the test expects to be readable. A failure is recorded and the test goes on
// with a default payload, so later lines do not dereference an empty result.
NotePayload note(const QByteArray &json)
{
    auto p = NotePayload::decode(json);
    EXPECT_TRUE(p) << json.constData();
    return p.value_or(NotePayload {});
}

PasswordPayload password(const QByteArray &json)
{
    auto p = PasswordPayload::decode(json);
    EXPECT_TRUE(p) << json.constData();
    return p.value_or(PasswordPayload {});
}

// Builds a valid attachment descriptor and appends extraFields after the size. The argument must
// be empty or begin with a comma, or the result is not JSON. Tests swap parts with replace(),
// which needs the exact text written here.
QByteArray descriptor(const QByteArray &extraFields)
{
    return "{\"id\":\"" + QByteArray(kValidId) + "\",\"name\":\"a.jpg\",\"mime\":\"image/jpeg\",\"size\":10"
        + extraFields + "}";
}

// A valid JPEG start, as base64.
const QByteArray kJpegThumb = QByteArray("\xff\xd8\xff\xe0\x00\x10", 6).toBase64();

} // namespace

// Valid JSON is not enough: the top level must be an object, so null and [] are refused just like
// the cut-off { and the empty input.
TEST(ItemPayload, OnlyAJSONObjectDecodes)
{
    for (const char *bad : { "[]", "\"x\"", "1", "true", "null", "{", "" }) {
        EXPECT_FALSE(NotePayload::decode(QByteArrayView(bad))) << bad;
        EXPECT_FALSE(PasswordPayload::decode(QByteArrayView(bad))) << bad;
    }
}

TEST(NotePayload, EmptyObjectGivesDefaultsAndWritesSevenKeys)
{
    // The seven keys are written even when empty, in sorted order, while attachments is left out
    // when there are none. Date {} is the epoch, which is why missing dates come out as 1970.
    const auto p = note("{}");
    EXPECT_TRUE(p.title.isEmpty());
    EXPECT_TRUE(p.tags.isEmpty());
    EXPECT_FALSE(p.pinned);
    EXPECT_EQ(p.createdAt, Date {});
    EXPECT_EQ(p.modifiedAt, Date {});
    EXPECT_TRUE(p.attachments.empty() && p.invalidAttachments.empty() && p.extra.empty());
    EXPECT_EQ(p.encode(),
        QByteArray("{\"body\":\"\",\"createdAt\":\"1970-01-01T00:00:00.000Z\",\"modifiedAt\":"
                   "\"1970-01-01T00:00:00.000Z\",\"notebook\":\"\",\"pinned\":false,\"tags\":[],"
                   "\"title\":\"\"}"));
}

TEST(NotePayload, ReadingTable)
{
    // A known key of the wrong type falls back to its default and is not moved to extra, so the
    // bad value is gone after the next write.
    const auto wrongTitle = note("{\"title\":5}");
    EXPECT_TRUE(wrongTitle.title.isEmpty());
    EXPECT_TRUE(wrongTitle.extra.empty());
    EXPECT_TRUE(wrongTitle.encode().contains("\"title\":\"\""));

    // Non-strings are skipped one by one, while order and duplicates stay: a, 1, b, null, a gives
    // a, b, a.
    EXPECT_EQ(note("{\"tags\":[\"a\",1,\"b\",null,\"a\"]}").tags,
        QStringList({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a") }));

    // The fallback runs one way: a missing modifiedAt takes createdAt, but a missing createdAt
    // stays at the epoch even when modifiedAt is known.
    const auto onlyCreated = note("{\"createdAt\":\"2024-03-05T14:07:09.123Z\"}");
    EXPECT_EQ(onlyCreated.modifiedAt, onlyCreated.createdAt);
    EXPECT_EQ(formatISODate(onlyCreated.createdAt), QStringLiteral("2024-03-05T14:07:09.123Z"));

    const auto onlyModified = note("{\"modifiedAt\":\"2024-03-05T14:07:09.123Z\"}");
    EXPECT_EQ(onlyModified.createdAt, Date {});
    EXPECT_EQ(formatISODate(onlyModified.modifiedAt), QStringLiteral("2024-03-05T14:07:09.123Z"));

    EXPECT_FALSE(note("{\"pinned\":1}").pinned);
    EXPECT_TRUE(note("{\"pinned\":true}").pinned);
}

TEST(NotePayload, UnknownKeysAreKeptAndWrittenBackInSortedPlaces)
{
    const auto p = note("{\"zeta\":{\"list\":[1,2.5,null,true]},\"bodyX\":3.0,\"title\":\"T\",\"url\":\"a/b\"}");
    ASSERT_EQ(p.extra.size(), 3u);
    const QByteArray out = p.encode();
    // Kept keys are sorted in among the known ones, so bodyX stands between body and createdAt.
    // The number 3.0 comes back as 3, and the slash in a/b is not escaped.
    EXPECT_EQ(out,
        QByteArray("{\"body\":\"\",\"bodyX\":3,\"createdAt\":\"1970-01-01T00:00:00.000Z\",\"modifiedAt\":"
                   "\"1970-01-01T00:00:00.000Z\",\"notebook\":\"\",\"pinned\":false,\"tags\":[],"
                   "\"title\":\"T\",\"url\":\"a/b\",\"zeta\":{\"list\":[1,2.5,null,true]}}"));
    EXPECT_EQ(note(out), p);
}

TEST(NotePayload, AttachmentsTable)
{
    const auto empty = note("{\"attachments\":[]}");
    EXPECT_TRUE(empty.attachments.empty() && empty.invalidAttachments.empty());
    EXPECT_FALSE(empty.encode().contains("attachments"));

    // An attachments value that is not a list is carried through as it is. null is the exception
    // and is treated like a missing key.
    const auto text = note("{\"attachments\":\"x\"}");
    EXPECT_TRUE(text.encode().contains("\"attachments\":\"x\""));

    EXPECT_FALSE(note("{\"attachments\":null}").encode().contains("attachments"));

    // Differs from the first descriptor only in its uppercase id, which makes it invalid. It
    // stands between two valid ones in the input to show what happens to the order.
    const QByteArray upper = descriptor("").replace(kValidId, QByteArray(kValidId).toUpper());
    const QByteArray second = descriptor("").replace(kValidId, kValidId2);
    const auto mixed = note("{\"attachments\":[" + descriptor("") + "," + upper + "," + second + "]}");
    ASSERT_EQ(mixed.attachments.size(), 2u);
    ASSERT_EQ(mixed.invalidAttachments.size(), 1u);
    const QByteArray out = mixed.encode();
    const auto i1 = out.indexOf(kValidId);
    const auto i2 = out.indexOf(kValidId2);
    const auto i3 = out.indexOf(QByteArray(kValidId).toUpper());
    // Valid descriptors are written first and invalid ones after them, so the uppercase entry
    // moves from second to last place. indexOf() is case-sensitive and therefore tells the two
    // spellings apart.
    EXPECT_TRUE(i1 >= 0 && i1 < i2 && i2 < i3) << out.constData();
    EXPECT_EQ(note(out), mixed);

    // A list made only of invalid entries survives every write.
    const auto allInvalid = note("{\"attachments\":[" + upper + "]}");
    EXPECT_EQ(note(allInvalid.encode()).invalidAttachments, allInvalid.invalidAttachments);
}

TEST(AttachmentMeta, DescriptorTable)
{
    struct Case {
        const char *name;
        QByteArray json;
        bool valid;
    };
    // Each row but the first and last changes one thing in a valid descriptor. The size must be a
    // whole number, not negative and below 2^53, from where on a double can no longer hold every
    // integer; so 0 passes and 9007199254740992 does not.
    const Case cases[] = {
        { "plain", descriptor(""), true },
        { "size 0", descriptor("").replace("\"size\":10", "\"size\":0"), true },
        { "size 10.5", descriptor("").replace("\"size\":10", "\"size\":10.5"), false },
        { "size -1", descriptor("").replace("\"size\":10", "\"size\":-1"), false },
        { "size text", descriptor("").replace("\"size\":10", "\"size\":\"10\""), false },
        { "size 2^53", descriptor("").replace("\"size\":10", "\"size\":9007199254740992"), false },
        { "no name", descriptor("").replace("\"name\":\"a.jpg\",", ""), false },
        { "mime number", descriptor("").replace("\"mime\":\"image/jpeg\"", "\"mime\":1"), false },
        { "id in braces", descriptor("").replace(kValidId, "{" + QByteArray(kValidId) + "}"), false },
        { "not an object", "[1]", false },
    };
    for (const auto &c : cases) {
        auto v = JSONValue::parse(c.json);
        // Parsing must succeed first, or a refusal by fromJSON() could not be told from broken
        // JSON in the table.
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(AttachmentMeta::fromJSON(*v).has_value(), c.valid) << c.name;
    }
}

TEST(AttachmentMeta, InvalidOptionalValuesStayInExtraUnchanged)
{
    // 16388 is a multiple of four, so the text consists of whole base64 groups and is not refused
    // for a broken length.
    const QByteArray longThumb(16388, 'A');
    const QByteArray pngThumb = QByteArray("\x89PNG\r\n", 6).toBase64();
    struct Case {
        const char *key;
        QByteArray value; // JSON text
    };
    const Case cases[] = {
        { "width", "0" },
        { "height", "-3" },
        { "durationMs", "1.5" },
        { "durationMs", "null" },
        { "thumb", "\"" + longThumb + "\"" },
        { "thumb", "\"" + kJpegThumb.left(4) + "\\n" + kJpegThumb.mid(4) + "\"" },
        { "thumb", "\"" + pngThumb + "\"" },
        { "thumb", "\"/9g=\"" }, // two bytes
        { "thumb", "\"\"" },
    };
    for (const auto &c : cases) {
        const QByteArray json = descriptor(",\"" + QByteArray(c.key) + "\":" + c.value);
        auto meta = AttachmentMeta::fromJSON(*JSONValue::parse(json));
        ASSERT_TRUE(meta) << c.key << c.value.left(40).constData();
        // A bad optional value does not cost the attachment: the descriptor is still accepted and
        // the typed field stays empty. The comparison with the parsed input proves that writing
        // gives the raw value back unchanged, even a null or an empty thumb.
        EXPECT_FALSE(meta->width || meta->height || meta->durationMs || meta->thumb) << c.key;
        EXPECT_EQ(meta->jsonValue(), *JSONValue::parse(json)) << c.key << c.value.left(40).constData();
    }

    auto good = AttachmentMeta::fromJSON(*JSONValue::parse(
        descriptor(",\"width\":640,\"height\":1,\"durationMs\":0,\"thumb\":\"" + kJpegThumb + "\",\"createdAt\":17")));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->width, 640);
    // The lower limits differ: a height of 1 and a duration of 0 are accepted, while a width of 0
    // is refused above.
    EXPECT_EQ(good->height, 1);
    EXPECT_EQ(good->durationMs, 0);
    EXPECT_EQ(good->thumb, QString::fromLatin1(kJpegThumb));
    // createdAt is handled differently from the four optional values: a number in its place is
    // dropped, neither kept in extra nor written.
    EXPECT_TRUE(good->createdAt.isEmpty());
    EXPECT_TRUE(good->extra.empty());
    EXPECT_FALSE(good->jsonValue().object().count(QStringLiteral("createdAt")));

    // A value given since replaces the invalid one kept in extra.
    auto fixed = *AttachmentMeta::fromJSON(*JSONValue::parse(descriptor(",\"width\":0")));
    // extra still holds the width of 0 here. jsonValue() must let the typed field win, or the new
    // value would be lost on writing.
    fixed.width = 12;
    EXPECT_EQ(fixed.jsonValue().object().at(QStringLiteral("width")).number(), 12);
}

TEST(AttachmentMeta, CanonicalIdTable)
{
    EXPECT_TRUE(isCanonicalAttachmentID(QString::fromLatin1(kValidId)));
    EXPECT_FALSE(isCanonicalAttachmentID(QString::fromLatin1(kValidId).toUpper()));
    EXPECT_FALSE(isCanonicalAttachmentID(QString::fromLatin1(kValidId).remove(QLatin1Char('-'))));
    EXPECT_FALSE(isCanonicalAttachmentID(QLatin1Char('{') + QString::fromLatin1(kValidId) + QLatin1Char('}')));
    // From here on the length is still 36, so characters and hyphen positions have to be checked
    // one by one: g is no hex digit, é is not ASCII, and the last row swaps a hyphen with the
    // letter after it.
    EXPECT_FALSE(isCanonicalAttachmentID(QStringLiteral("123e4567-e89b-12d3-a456-42661417400g")));
    EXPECT_FALSE(isCanonicalAttachmentID(QStringLiteral("123e4567-e89b-12d3-a456-42661417400\u00e9")));
    EXPECT_FALSE(isCanonicalAttachmentID(QStringLiteral("123e4567e-89b-12d3-a456-426614174000")));
}

TEST(NotePayload, HasText)
{
    NotePayload p;
    p.title = QStringLiteral(" \t\n");
    // Unicode spaces count as blank too: a no-break space, a line separator and an ideographic
    // space. U+FEFF is not whitespace in Unicode, so a body of it alone counts as text.
    p.body = QStringLiteral("\u00a0\u2028\u3000\r\n");
    EXPECT_FALSE(p.hasText());
    p.body = QStringLiteral("x");
    EXPECT_TRUE(p.hasText());
    p.body = QStringLiteral("\ufeff");
    EXPECT_TRUE(p.hasText());
}

TEST(PasswordPayload, EmptyObjectDefaults)
{
    const auto p = password("{}");
    EXPECT_EQ(p.source, QStringLiteral("manual"));
    EXPECT_FALSE(p.needsReview);
    EXPECT_FALSE(p.reviewReason);
    // The flags tell a missing or unreadable date from a real one at the epoch, since both leave
    // Date {} in the field.
    EXPECT_FALSE(p.dateFlags.createdIsValid);
    EXPECT_FALSE(p.dateFlags.modifiedIsValid);
    EXPECT_EQ(p.encode(),
        QByteArray("{\"createdAt\":\"1970-01-01T00:00:00.000Z\",\"modifiedAt\":\"1970-01-01T00:00:00.000Z\","
                   "\"needsReview\":false,\"notes\":\"\",\"otpauth\":\"\",\"password\":\"\",\"source\":"
                   "\"manual\",\"title\":\"\",\"url\":\"\",\"username\":\"\"}"));
}

TEST(PasswordPayload, ReadingTable)
{
    EXPECT_EQ(password("{\"source\":\"keepass\"}").source, QStringLiteral("keepass"));
    EXPECT_TRUE(password("{\"source\":\"keepass\"}").encode().contains("\"source\":\"keepass\""));
    EXPECT_EQ(password("{\"source\":3}").source, QStringLiteral("manual"));

    const auto draft = password("{\"needsReview\":true,\"reviewReason\":\"draft\"}");
    EXPECT_EQ(draft.reviewReason, QStringLiteral("draft"));
    EXPECT_EQ(draft.reviewText(),
        QStringLiteral("Bu kayıt, kilit gelirken yarım kalan formdan saklandı. Bilgileri kontrol et, "
                       "gerekmiyorsa sil."));
    // The reason is read only together with needsReview set to true, so a stray one does not
    // survive decoding.
    EXPECT_FALSE(password("{\"needsReview\":false,\"reviewReason\":\"draft\"}").reviewReason);
    EXPECT_FALSE(password("{\"needsReview\":\"true\"}").needsReview);
    EXPECT_FALSE(password("{\"needsReview\":1}").needsReview);

    const auto badCreated = password("{\"createdAt\":\"2024-03-05\",\"modifiedAt\":\"2024-03-05T14:07:09.123Z\"}");
    EXPECT_EQ(badCreated.createdAt, Date {});
    EXPECT_FALSE(badCreated.dateFlags.createdIsValid);
    EXPECT_TRUE(badCreated.dateFlags.modifiedIsValid);
    auto sameDatesValidFlags = badCreated;
    // The flags take no part in equality, so a copy with reset flags still compares equal.
    sameDatesValidFlags.dateFlags = {};
    EXPECT_EQ(sameDatesValidFlags, badCreated);
    EXPECT_FALSE(password("{\"createdAt\":17}").dateFlags.createdIsValid);
}

TEST(PasswordPayload, EqualityAndSameContent)
{
    PasswordPayload a;
    a.title = QStringLiteral("Bank");
    auto b = a;
    // sameContent() leaves modifiedAt out, so a later date alone is no change of content; unknown
    // keys and the review reason do count.
    b.modifiedAt = Date { 100 };
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.sameContent(b));
    auto c = a;
    c.extra.emplace(QStringLiteral("x"), JSONValue(1));
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a.sameContent(c));
    auto d = a;
    d.reviewReason = QStringLiteral("draft");
    EXPECT_FALSE(a.sameContent(d));
}

TEST(PasswordPayload, ReviewTextTable)
{
    const QString other = QStringLiteral(
        "Bu site ve kullanıcı adı için kasada farklı bir parola daha var. Hangisinin güncel olduğunu kontrol et, "
        "eskisini sil.");
    const QString code
        = QStringLiteral("Bu kod kasadaki birden çok kayda uyuyor, bu yüzden ayrı kaydedildi. Doğru kaydı kontrol et.");
    struct Case {
        std::optional<QString> reason;
        QString password, otpauth, expected;
    };
    // An unknown reason falls back to the choice by content. The code text needs an empty password
    // together with an otpauth value; with both filled, or neither, the text about a differing
    // password is used.
    const Case cases[] = {
        { QStringLiteral("other"), QStringLiteral("pw"), QString(), other },
        { std::nullopt, QString(), QStringLiteral("otpauth://totp/x?secret=A"), code },
        { std::nullopt, QStringLiteral("pw"), QStringLiteral("otpauth://totp/x?secret=A"), other },
        { std::nullopt, QString(), QString(), other },
    };
    for (const auto &c : cases) {
        PasswordPayload p;
        p.needsReview = true;
        p.reviewReason = c.reason;
        p.password = c.password;
        p.otpauth = c.otpauth;
        EXPECT_EQ(p.reviewText(), c.expected);
    }
}

TEST(PasswordPayload, ReasonIsWrittenEvenWhenNotNeedingReview)
{
    PasswordPayload p;
    p.reviewReason = QStringLiteral("draft");
    // encode() writes the reason whatever needsReview says, but decode() drops it when the flag is
    // false, so one round trip loses it.
    EXPECT_TRUE(p.encode().contains("\"reviewReason\":\"draft\""));
    EXPECT_FALSE(PasswordPayload::decode(p.encode())->reviewReason);
}

TEST(DisplayHost, Table)
{
    struct Case {
        const char *address;
        const char *host;
    };
    const Case cases[] = {
        { "  HTTPS://WWW.Example.COM/path?q=1 \n", "example.com" },
        { "example.com:8080/login", "example.com" },
        { "www2.example.com", "www2.example.com" },
        { "www.www.example.com", "www.example.com" },
        { "", "" },
        { " \t ", "" },
        { "http://user@mail.example.org", "mail.example.org" },
        { "android://com.bank.app", "com.bank.app" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(displayHost(QString::fromUtf8(c.address)), QString::fromUtf8(c.host)) << c.address;
}
