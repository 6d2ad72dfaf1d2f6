/*
 * Turns the bytes of a password CSV into payloads, then decides for each one whether it is new,
 * already stored, or only adds a code to an entry. parse maps the header to columns and drops rows
 * that are empty or too long; plan takes its result and groups stored entries and earlier rows by
 * site and user name. Both carry counts along, so the final result accounts for every data row.
 * Neither changes the stored entries; additions are only listed in the plan.
 */
#include "passwordio/PasswordImporter.h"

#include "passwordio/CSVReader.h"
#include "passwords/OtpauthCode.h"
#include "platform/UnicodeText.h"
#include "vault/Sealing.h"
#include "vault/TextCompare.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <optional>
#include <variant>

namespace pellum {

QString PasswordImportError::text() const
{
    switch (kind_) {
    case Kind::missingPasswordColumn:
        return QStringLiteral("Dosyada \"password\" sütunu yok. Apple ya da Google parola dışa aktarımı seç.");
    case Kind::emptyFile:
        return QStringLiteral("Dosya boş.");
    }
    return QStringLiteral("Dosya boş.");
}

const char *PasswordImportError::what() const noexcept
{
    return kind_ == Kind::emptyFile ? "PasswordImportError.emptyFile" : "PasswordImportError.missingPasswordColumn";
}

namespace {

enum Column { titleColumn, urlColumn, usernameColumn, passwordColumn, notesColumn, otpauthColumn, columnCount };

// Header cells lose only space separators and tab at their ends; line
// breaks stay, so a cell "password\n" names nothing.
std::optional<Column> columnOfHeader(const QString &name)
{
    if (name == u"title" || name == u"name")
        return titleColumn;
    if (name == u"url")
        return urlColumn;
    if (name == u"username")
        return usernameColumn;
    if (name == u"password")
        return passwordColumn;
    if (name == u"notes" || name == u"note")
        return notesColumn;
    if (name == u"otpauth")
        return otpauthColumn;
    return std::nullopt;
}

// The NUL keeps the two parts apart: without it, host "a.co" with user "mx" and host "a.com" with
// user "x" would share a key. The user name is compared exactly, including case and spaces.
QString siteAndUserKey(const PasswordPayload &payload)
{
    return displayHost(payload.url) + QChar(u'\0') + payload.username;
}

// Treats composed and decomposed spellings as equal, so "é" as one character matches "e" plus a
// combining accent. Case and spaces still count. The plain comparison first avoids normalizing
// identical texts.
bool sameText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Whether the entry seals within what one item may be, whether or not the
// plan marks it for review.
bool fitsOneItem(PasswordPayload payload)
{
    // Both values are tried because the flag is part of the encoded payload and can change its
    // length, while plan sets it only after parse has accepted the row.
    for (const bool review : { false, true }) {
        payload.needsReview = review;
        const std::optional<qint64> sealed = sealedItemLength(payload.encode().size());
        if (!sealed || *sealed > kMaxSealedItemLength)
            return false;
    }
    return true;
}

// A row whose texts already hold more characters than one item can seal
// (every character takes at least a byte, and sealing adds a third) is
// refused before anything is made of them.
bool surelyTooLong(std::initializer_list<const QString *> texts)
{
    qint64 characters = 0;
    for (const QString *text : texts)
        characters += text->size();
    return characters > kMaxSealedItemLength / 4 * 3;
}

struct StoredRef {
    QString id;
};
// An index rather than a pointer, because plan.toAdd grows while rows are planned and may move its
// elements.
struct PlannedRef {
    std::size_t index;
};

struct Known {
    QString password;
    QString otpauth;
    std::variant<StoredRef, PlannedRef> reference;
    // Points into the caller's stored entries, which outlive the planning; null for a row planned
    // earlier, whose payload is found through its index instead.
    const PasswordPayload *storedPayload = nullptr; // a stored entry's
};

} // namespace

ParsedPasswordCSV PasswordImporter::parse(const QByteArray &bytes, Date now)
{
    const std::vector<CSVRecord> records = parseCSVData(bytes);
    if (records.empty())
        throw PasswordImportError(PasswordImportError::Kind::emptyFile);

    // A column missing from the header stays unset, and its cells then read as empty.
    std::array<std::optional<std::size_t>, columnCount> columns {};
    bool sawApple = false;
    bool sawGoogle = false;
    const CSVRecord &header = records.front();
    for (std::size_t i = 0; i < header.size(); ++i) {
        const QString name = platform::lowercasedRoot(trimmedSpacesAndTabs(header[i]));
        // An Apple mark outweighs a Google one: a header with both "name" and "otpauth" counts as
        // Apple, and one with none of these names as manual.
        if (name == u"otpauth" || name == u"title")
            sawApple = true;
        else if (name == u"name")
            sawGoogle = true;
        // The first column of a kind wins. With "title,name,password", title takes index 0 and
        // "name" is ignored.
        if (const auto column = columnOfHeader(name); column && !columns[*column])
            columns[*column] = i;
    }
    if (!columns[passwordColumn])
        throw PasswordImportError(PasswordImportError::Kind::missingPasswordColumn);

    ParsedPasswordCSV parsed;
    parsed.source = sawApple ? PasswordPayload::Source::apple
        : sawGoogle          ? PasswordPayload::Source::google
                             : PasswordPayload::Source::manual;
    // The header is not counted. Each data row ends as exactly one of skippedEmpty, skippedTooLong
    // or an entry; invalidCodes is counted on top, for entries that were kept without their code.
    parsed.rows = static_cast<int>(records.size() - 1);
    const QString source = PasswordPayload::sourceRawValue(parsed.source);

    for (std::size_t r = 1; r < records.size(); ++r) {
        const CSVRecord &record = records[r];
        const auto cell = [&](Column column) {
            const auto index = columns[column];
            // Rows may be shorter than the header; the missing cells read as empty.
            return index && *index < record.size() ? record[*index] : QString();
        };
        // Not trimmed, since spaces can belong to a password. A password of one space is therefore
        // not empty.
        const QString password = cell(passwordColumn);
        const QString codeCell = platform::trimmedWhiteSpace(cell(otpauthColumn));
        if (password.isEmpty() && codeCell.isEmpty()) {
            ++parsed.skippedEmpty;
            continue;
        }
        const QString url = platform::trimmedWhiteSpace(cell(urlColumn));
        const QString title = platform::trimmedWhiteSpace(cell(titleColumn));
        const QString username = cell(usernameColumn);
        const QString notes = cell(notesColumn);
        // The code cell has its own, looser limit because it is not stored as it stands: only the
        // URI rebuilt from it goes into the payload.
        if (surelyTooLong({ &password, &url, &title, &username, &notes }) || codeCell.size() > kMaxSealedItemLength) {
            ++parsed.skippedTooLong;
            continue;
        }
        QString otpauth;
        if (!codeCell.isEmpty()) {
            if (const auto code = parseOtpauthCode(codeCell))
                otpauth = otpauthURI(*code);
        }
        // A row with no password and an unreadable code has nothing to keep, so it counts as empty
        // and not as an invalid code.
        if (password.isEmpty() && otpauth.isEmpty()) {
            ++parsed.skippedEmpty;
            continue;
        }

        PasswordPayload payload;
        payload.url = url;
        payload.title = title;
        if (payload.title.isEmpty())
            payload.title = displayHost(payload.url);
        payload.username = username;
        payload.password = password;
        payload.notes = notes;
        payload.otpauth = otpauth;
        payload.source = source;
        payload.needsReview = false;
        payload.reviewReason.reset();
        payload.createdAt = now;
        payload.modifiedAt = now;
        if (!fitsOneItem(payload)) {
            ++parsed.skippedTooLong;
            continue;
        }
        // Counted only after the size check, so that a row skipped as too long is not reported a
        // second time.
        if (!codeCell.isEmpty() && otpauth.isEmpty())
            ++parsed.invalidCodes;
        parsed.entries.push_back(std::move(payload));
    }
    return parsed;
}

// Each parsed entry raises exactly one of added, existing, codeAdded, needsReview or
// skippedTooLong, the last continuing from the count parse made. Row order matters, because every
// planned row becomes a candidate for the rows after it.
PasswordImportPlan PasswordImporter::plan(const ParsedPasswordCSV &parsed, const std::vector<PasswordEntry> &stored)
{
    PasswordImportPlan plan;
    PasswordImportResult &result = plan.result;
    result.source = parsed.source;
    result.rows = parsed.rows;
    result.skippedEmpty = parsed.skippedEmpty;
    result.invalidCodes = parsed.invalidCodes;
    result.skippedTooLong = parsed.skippedTooLong;

    QHash<QString, std::vector<Known>> known;
    for (const PasswordEntry &entry : stored) {
        if (entry.deleted)
            continue;
        known[siteAndUserKey(entry.payload)].push_back(
            Known { entry.payload.password, entry.payload.otpauth, StoredRef { entry.id }, &entry.payload });
    }

    for (const PasswordPayload &parsedPayload : parsed.entries) {
        PasswordPayload p = parsedPayload;
        const QString key = siteAndUserKey(p);
        // The reference stays valid for the whole turn, as nothing else is inserted into the hash
        // before the next row.
        std::vector<Known> &candidates = known[key];
        std::vector<Known *> matching;
        for (Known &k : candidates) {
            if (sameText(k.password, p.password))
                matching.push_back(&k);
        }
        const auto secret = otpauthSecretBytes(p.otpauth);
        // The same code: secret, algorithm, digits and period alike.
        const auto identity = otpauthCodeIdentity(p.otpauth);
        const auto holdsSameCode = [&](const Known *k) {
            if (!secret || !identity)
                return false;
            return otpauthCodeIdentity(k->otpauth) == identity;
        };
        const auto blankCode = [](const Known *k) { return platform::trimmedWhiteSpace(k->otpauth).isEmpty(); };
        const bool anyBlank = std::any_of(matching.begin(), matching.end(), blankCode);
        const bool anySame = std::any_of(matching.begin(), matching.end(), holdsSameCode);

        // The index is taken before toAdd grows, and p is copied into candidates before it is
        // moved away. Growing candidates can invalidate the pointers in matching, so these must
        // not be used after this call.
        const auto add = [&](bool review) {
            p.needsReview = review;
            candidates.push_back(Known { p.password, p.otpauth, PlannedRef { plan.toAdd.size() } });
            plan.toAdd.push_back(std::move(p));
        };

        // Two rows with only a code, for the same site and user but with different secrets, both
        // have an empty password and so match. This case keeps the second as its own entry; the
        // later cases would count it as existing and drop its code.
        if (p.password.isEmpty() && secret && !matching.empty() && !anyBlank && !anySame) {
            add(false);
            ++result.added;
        } else if (!matching.empty() && secret && anySame) {
            ++result.existing;
        } else if (!matching.empty() && p.otpauth.isEmpty()) {
            ++result.existing;
        } else if (!matching.empty() && anyBlank) {
            // The first match without a code receives this one. The size is tested on a copy, so a
            // code that doesn't fit leaves the entry blank and a later, shorter one can still fill
            // it.
            Known *member = *std::find_if(matching.begin(), matching.end(), blankCode);
            const auto *planned = std::get_if<PlannedRef>(&member->reference);
            PasswordPayload grown = planned ? plan.toAdd[planned->index] : *member->storedPayload;
            grown.otpauth = p.otpauth;
            if (!fitsOneItem(std::move(grown))) {
                ++result.skippedTooLong;
                continue;
            }
            // Later rows must see the code as taken: the same row repeated then counts as existing
            // instead of adding the code twice.
            member->otpauth = p.otpauth;
            if (const auto *ref = std::get_if<StoredRef>(&member->reference))
                plan.codeAdditions.push_back({ ref->id, p.otpauth });
            else
                plan.toAdd[std::get<PlannedRef>(member->reference).index].otpauth = p.otpauth;
            ++result.codeAdded;
        } else if (!matching.empty()) {
            // The password matches but every match holds another code. The held codes stay and the
            // row's code is not taken over.
            ++result.existing;
        } else if (candidates.empty()) {
            add(false);
            ++result.added;
        } else {
            // Same site and user, different password. With "a" stored and two rows "b", the first
            // is added for review and the second matches it and counts as existing.
            add(true);
            ++result.needsReview;
        }
    }
    return plan;
}

PasswordCSVImporter passwordCSVImporter()
{
    return PasswordCSVImporter { &PasswordImporter::parse, &PasswordImporter::plan };
}

PasswordCSVReader csvFileReader()
{
    PasswordCSVReader reader;
    reader.importer = passwordCSVImporter();
    // Rethrowing is how the type of a stored exception is found, so the pointer passed in must not
    // be null.
    reader.refusalOf = [](const std::exception_ptr &error) -> std::optional<PasswordCSVReader::Refusal> {
        try {
            std::rethrow_exception(error);
        } catch (const PasswordImportError &refused) {
            return refused.kind() == PasswordImportError::Kind::emptyFile ? PasswordCSVReader::Refusal::emptyFile
                                                                          : PasswordCSVReader::Refusal::missingPasswordColumn;
        } catch (...) {
            // Not a refusal of the file: the caller shows its own failure text.
            return std::nullopt;
        }
    };
    return reader;
}

} // namespace pellum
