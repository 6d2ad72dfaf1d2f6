/*
 * Turns the JSON of a password entry into a struct and back while keeping keys it does not know.
 * Reading goes from bytes to object to fields, and writing takes the same path in reverse, with
 * one shared set of key names. Whatever lies outside that set travels in extra and is written out
 * again. The other functions compare entries, choose the banner for an entry under review, reduce
 * an address to a display host and wipe the texts.
 */
#include "vault/PasswordPayload.h"

#include "platform/SecretText.h"
#include "platform/UnicodeText.h"
#include "vault/ISODate.h"

#include <QUrl>

namespace pellum {
namespace {

const QString kTitle = QStringLiteral("title");
const QString kUrl = QStringLiteral("url");
const QString kUsername = QStringLiteral("username");
const QString kPassword = QStringLiteral("password");
const QString kNotes = QStringLiteral("notes");
const QString kOtpauth = QStringLiteral("otpauth");
const QString kSource = QStringLiteral("source");
const QString kNeedsReview = QStringLiteral("needsReview");
const QString kReviewReason = QStringLiteral("reviewReason");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kModifiedAt = QStringLiteral("modifiedAt");

} // namespace

QString PasswordPayload::sourceRawValue(Source source)
{
    switch (source) {
    case Source::apple:
        return QStringLiteral("apple");
    case Source::google:
        return QStringLiteral("google");
    case Source::manual:
        break;
    }
    return QStringLiteral("manual");
}

const std::set<QString> &PasswordPayload::knownKeys()
{
    // Each key that toObject writes belongs here. One left out would also land in extra on
    // reading, and an entry just built would then differ from the same entry read back.
    static const std::set<QString> keys { kTitle, kUrl, kUsername, kPassword, kNotes, kOtpauth, kSource, kNeedsReview,
        kReviewReason, kCreatedAt, kModifiedAt };
    return keys;
}

std::optional<PasswordPayload> PasswordPayload::decode(QByteArrayView bytes)
{
    auto object = parseJSONObject(bytes);
    if (!object)
        return std::nullopt;
    return fromObject(*object);
}

PasswordPayload PasswordPayload::fromObject(const JSONObject &object)
{
    PasswordPayload p;
    p.title = jsonStringOr(object, kTitle);
    p.url = jsonStringOr(object, kUrl);
    p.username = jsonStringOr(object, kUsername);
    p.password = jsonStringOr(object, kPassword);
    p.notes = jsonStringOr(object, kNotes);
    p.otpauth = jsonStringOr(object, kOtpauth);
    p.source = jsonStringOr(object, kSource, QStringLiteral("manual"));
    p.needsReview = jsonBoolOr(object, kNeedsReview);
    // A reason without the mark is dropped for good: its key is a known one, so it does not reach
    // extra either, and the next encode leaves it out.
    if (p.needsReview)
        if (const JSONValue *r = jsonLookup(object, kReviewReason); r && r->isString())
            p.reviewReason = r->string();
    const auto created = jsonISODate(object, kCreatedAt);
    const auto modified = jsonISODate(object, kModifiedAt);
    p.dateFlags.createdIsValid = created.has_value();
    p.dateFlags.modifiedIsValid = modified.has_value();
    p.createdAt = created.value_or(Date {});
    // An unreadable change date falls back to the creation date, and an unreadable creation date
    // to a default Date. Only the flags set above tell such a value from one that was stored.
    p.modifiedAt = modified.value_or(p.createdAt);
    p.extra = jsonWithout(object, knownKeys());
    return p;
}

JSONObject PasswordPayload::toObject() const
{
    // Unknown keys go in first, so the fields below win if a name is in both.
    JSONObject out = extra;
    out.insert_or_assign(kTitle, title);
    out.insert_or_assign(kUrl, url);
    out.insert_or_assign(kUsername, username);
    out.insert_or_assign(kPassword, password);
    out.insert_or_assign(kNotes, notes);
    out.insert_or_assign(kOtpauth, otpauth);
    out.insert_or_assign(kSource, source);
    out.insert_or_assign(kNeedsReview, needsReview);
    if (reviewReason)
        out.insert_or_assign(kReviewReason, *reviewReason);
    out.insert_or_assign(kCreatedAt, formatISODate(createdAt));
    out.insert_or_assign(kModifiedAt, formatISODate(modifiedAt));
    return out;
}

QByteArray PasswordPayload::encode() const
{
    return JSONValue(toObject()).serializeInOneBuffer();
}

bool PasswordPayload::sameContent(const PasswordPayload &o) const
{
    return title == o.title && url == o.url && username == o.username && password == o.password && notes == o.notes
        && otpauth == o.otpauth && source == o.source && needsReview == o.needsReview && reviewReason == o.reviewReason
        && extra == o.extra;
}

bool operator==(const PasswordPayload &a, const PasswordPayload &b)
{
    return a.sameContent(b) && a.createdAt == b.createdAt && a.modifiedAt == b.modifiedAt;
}

QString PasswordPayload::reviewText() const
{
    static const QString draftText = QStringLiteral(
        "Bu kayıt, kilit gelirken yarım kalan formdan saklandı. Bilgileri kontrol et, gerekmiyorsa sil.");
    static const QString otherPasswordText = QStringLiteral(
        "Bu site ve kullanıcı adı için kasada farklı bir parola daha var. Hangisinin güncel olduğunu kontrol "
        "et, eskisini sil.");
    static const QString codeText
        = QStringLiteral("Bu kod kasadaki birden çok kayda uyuyor, bu yüzden ayrı kaydedildi. Doğru kaydı kontrol et.");
    // The draft reason is tested first because such an entry may hold a password too. Otherwise
    // the content decides: with both a password and a code the password text is shown, with a code
    // alone the code text.
    if (reviewReason && *reviewReason == QStringLiteral("draft"))
        return draftText;
    if (!password.isEmpty())
        return otherPasswordText;
    if (!otpauth.isEmpty())
        return codeText;
    return otherPasswordText;
}

QString displayHost(const QString &address)
{
    QString text = platform::trimmedWhiteSpace(address);
    if (text.isEmpty())
        return QString();
    // QUrl reads a bare example.com as a relative path with an empty host, so a scheme has to
    // stand in front.
    if (!text.contains(QStringLiteral("://")))
        text = QStringLiteral("https://") + text;
    QString host;
    const QUrl strict(text, QUrl::StrictMode);
    if (strict.isValid() && !strict.host().isEmpty()) {
        host = strict.host();
    } else {
        // Tolerant parsing repairs some malformed input, so it is tried only when strict parsing
        // gives no host.
        const QUrl tolerant(text, QUrl::TolerantMode);
        if (tolerant.isValid())
            host = tolerant.host();
    }
    host = platform::lowercasedRoot(host);
    if (host.startsWith(QStringLiteral("www.")))
        host = host.mid(4);
    return host;
}

void PasswordPayload::wipeTexts()
{
    // Pointers, because a list of QString values would hold copies and the wipe would not reach
    // the members.
    for (QString *text : { &title, &url, &username, &password, &notes, &otpauth })
        platform::wipeText(*text);
}

} // namespace pellum
