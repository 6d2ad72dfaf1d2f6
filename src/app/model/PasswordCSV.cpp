/*
 * Builds the CSV text of an export from password payloads and checks a typed master password
 * against the open vault's data key. build() sizes one text buffer for the worst case, appends the
 * kept rows through the two field helpers, encodes the text as UTF-8 and then wipes it. The
 * returned object holds the plain bytes, so its assignments and destructor go through wipe()
 * before bytes are replaced or dropped. The password check gets its key derivation from the caller
 * and reports every standard exception as a plain false.
 */
#include "app/model/PasswordCSV.h"

#include "platform/Crypto.h"
#include "platform/SecretText.h"
#include "vault/Sealing.h"

namespace pellum {

namespace {

// The field as csvField writes it, appended.
void appendCSVField(QString &out, const QString &field)
{
    // An empty field adds nothing, not even quotes; front() and back() below also need at least
    // one character.
    if (field.isEmpty())
        return;
    // For example, a"b becomes "a""b", and a field that only starts with a space is quoted but
    // otherwise unchanged.
    const bool quote = field.front() == u' ' || field.back() == u' ' || csvNeedsQuoting(field);
    if (!quote) {
        out.append(field);
        return;
    }
    out.append(u'"');
    for (const QChar c : field) {
        if (c == u'"')
            out.append(u'"');
        out.append(c);
    }
    out.append(u'"');
}

// The comma goes before every field but the first, so a row has no trailing comma and an empty
// last field still gets its column.
void appendRowField(QString &line, const QString &field, bool first)
{
    if (!first)
        line.append(u',');
    appendCSVField(line, field);
}

// The most units a row's fields take: each quoted with every unit doubled,
// a comma after each, the line's end.
qsizetype longestRow(const PasswordPayload &p)
{
    // The 2 is the CR LF; each field adds its doubled size plus two quotes and a comma. Six empty
    // fields give 2 + 6 * 3 = 20. The one-time code is counted for both layouts, which for Google
    // merely reserves too much.
    qsizetype n = 2;
    for (const QString *field : { &p.title, &p.url, &p.username, &p.password, &p.notes, &p.otpauth })
        n += 2 * field->size() + 3;
    return n;
}

} // namespace

QString passwordCSVFormatRawValue(PasswordCSVFormat format)
{
    return format == PasswordCSVFormat::apple ? QStringLiteral("apple") : QStringLiteral("google");
}

// The source is left with empty bytes, so its destructor has no passwords to wipe; its counts stay
// as they were.
PasswordCSV::PasswordCSV(PasswordCSV &&other) noexcept
    : data(std::move(other.data))
    , written(other.written)
    , skipped(other.skipped)
    , droppedOTP(other.droppedOTP)
{
    other.data = QByteArray();
}

PasswordCSV &PasswordCSV::operator=(const PasswordCSV &other)
{
    // Without this test a self-assignment would wipe the very bytes it is about to copy.
    if (this != &other) {
        wipe();
        data = other.data;
        written = other.written;
        skipped = other.skipped;
        droppedOTP = other.droppedOTP;
    }
    return *this;
}

PasswordCSV &PasswordCSV::operator=(PasswordCSV &&other) noexcept
{
    if (this != &other) {
        // The old bytes are wiped before the new buffer replaces them, since afterwards nothing
        // here could reach them.
        wipe();
        data = std::move(other.data);
        other.data = QByteArray();
        written = other.written;
        skipped = other.skipped;
        droppedOTP = other.droppedOTP;
    }
    return *this;
}

PasswordCSV::~PasswordCSV()
{
    wipe();
}

void PasswordCSV::wipe()
{
    // A copy shares the buffer: only the last holder overwrites it.
    platform::wipeBytes(data);
}

PasswordCSV PasswordCSV::build(const std::vector<PasswordPayload> &payloads, PasswordCSVFormat format)
{
    const bool apple = format == PasswordCSVFormat::apple;
    // The header fixes the column order: the appendRowField calls below must follow it, with the
    // code last and only in the Apple layout.
    QString text = apple ? QStringLiteral("Title,URL,Username,Password,Notes,OTPAuth\r\n")
                         : QStringLiteral("name,url,username,password,note\r\n");
    PasswordCSV csv;
    // Reserved once for the longest text the rows can make: a growing text
    // would leave partial copies of the passwords in freed memory.
    qsizetype longest = text.size();
    for (const PasswordPayload &p : payloads)
        longest += longestRow(p);
    text.reserve(longest);
    for (const PasswordPayload &p : payloads) {
        // A payload with a code but no password is kept for Apple with an empty password column,
        // and skipped for Google.
        const bool keep = !p.password.isEmpty() || (apple && !p.otpauth.isEmpty());
        if (!keep)
            continue;
        ++csv.written;
        appendRowField(text, p.title, true);
        appendRowField(text, p.url, false);
        appendRowField(text, p.username, false);
        appendRowField(text, p.password, false);
        appendRowField(text, p.notes, false);
        if (apple)
            appendRowField(text, p.otpauth, false);
        else if (!p.otpauth.isEmpty())
            ++csv.droppedOTP;
        text.append(QStringLiteral("\r\n"));
    }
    // Derived from the total, so written and skipped add up to the payload count: 5 payloads with
    // 3 rows give 2.
    csv.skipped = static_cast<int>(payloads.size()) - csv.written;
    // The encoding is a second buffer, so the UTF-16 text has to be wiped separately before it is
    // freed.
    csv.data = text.toUtf8();
    platform::wipeText(text);
    return csv;
}

QString PasswordExportError::text() const
{
    switch (kind_) {
    case Kind::wrongMaster:
        return QStringLiteral("Ana parola yanlış.");
    case Kind::nothingToExport:
        return QStringLiteral("Dışa aktarılacak parola yok.");
    case Kind::locked:
        return QStringLiteral("Önce kasanın kilidini aç.");
    }
    // Reached only by a value outside the enum, which is treated like locked.
    return QStringLiteral("Önce kasanın kilidini aç.");
}

const char *PasswordExportError::what() const noexcept
{
    switch (kind_) {
    case Kind::wrongMaster:
        return "PasswordExportError.wrongMaster";
    case Kind::nothingToExport:
        return "PasswordExportError.nothingToExport";
    case Kind::locked:
        break;
    }
    return "PasswordExportError.locked";
}

// Spaces at the ends are not looked at here; appendCSVField tests them itself.
bool csvNeedsQuoting(const QString &field)
{
    for (const QChar c : field) {
        if (c == u'\n' || c == u'\r' || c == u'"' || c == u',')
            return true;
    }
    return false;
}

QString csvField(const QString &field)
{
    QString out;
    // Room for every character doubled plus the two outer quotes, so the text does not grow while
    // it is filled.
    out.reserve(2 * field.size() + 2);
    appendCSVField(out, field);
    return out;
}

bool checkExportMasterPassword(const QString &password, const QString &normEmail, const QString &wrappedDek,
    const platform::SecretBytes &dataKey, const ExportKeyDerivation &derive)
{
    try {
        const DerivedKeys keys = derive(normEmail, password);
        const SymmetricKey unwrapped = unwrapDEK(wrappedDek, keys.kek);
        // Unwrapping shows only that the password fits the wrapped key; the comparison ties that
        // key to the vault that is open now.
        return platform::constantTimeEqual(unwrapped.span(), dataKey.span());
    } catch (const std::exception &) {
        // A derivation error, a failed authentication or a key of the
        // wrong size: the password does not open this vault.
        return false;
    }
}

} // namespace pellum
