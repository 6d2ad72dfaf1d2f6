/*
 * Turns a set of duplicate entries into a merge plan: it sorts them so that the one to keep comes
 * first, walks them once per field to collect the distinct values, then derives the warnings. The
 * sort has to come first, because the order of the options and of each option's sources follows
 * the entries.
 */
#include "passwords/PasswordMergePlanner.h"

#include "passwords/OtpauthCode.h"
#include "passwords/TOTP.h"
#include "platform/UnicodeText.h"
#include "vault/PasswordSite.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace pellum::PasswordMerge {
namespace {

std::optional<Date> sortDate(const PasswordEntry &entry)
{
    if (!entry.payload.dateFlags.modifiedIsValid)
        return std::nullopt;
    return entry.payload.modifiedAt;
}

std::optional<QString> trimmedValue(const QString &text)
{
    QString trimmed = platform::trimmedWhiteSpace(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

bool precedes(const PasswordEntry &a, const PasswordEntry &b)
{
    const auto da = sortDate(a);
    const auto db = sortDate(b);
    if (da && db && *da != *db)
        return *da > *db;
    // Two equal dates, like two undated entries, pass both tests and are settled by the id. With
    // distinct ids the same entries therefore come out in the same order however they were handed
    // in.
    if (da.has_value() != db.has_value())
        return da.has_value();
    return a.id < b.id;
}

std::optional<QString> candidateValue(Field field, const PasswordPayload &payload)
{
    switch (field) {
    case Field::title:
        return trimmedValue(payload.title);
    case Field::url:
        return trimmedValue(payload.url);
    case Field::username:
        return trimmedValue(payload.username);
    case Field::password:
        // The password is tested and returned untrimmed, since a space can be part of it.
        if (payload.password.isEmpty())
            return std::nullopt;
        return payload.password;
    case Field::otpauth:
        if (platform::trimmedWhiteSpace(payload.otpauth).isEmpty())
            return std::nullopt;
        return payload.otpauth;
    case Field::notes:
        break;
    }
    return trimmedValue(payload.notes);
}

QString comparisonKey(Field field, const QString &value)
{
    switch (field) {
    case Field::url:
        return PasswordSite::canonicalURLKey(value);
    case Field::username:
        return value.toLower();
    case Field::otpauth:
        // Issuer and account stay out of the key, so two codes that differ only in those become
        // one option.
        if (const auto code = parseOtpauthCode(value))
            return code->secret + u'|' + algorithmText(code->algorithm) + u'|' + QString::number(code->digits) + u'|'
                + QString::number(code->period);
        return QStringLiteral("metin:") + platform::trimmedWhiteSpace(value);
    case Field::title:
    case Field::password:
    case Field::notes:
        break;
    }
    return value;
}

FieldPlan fieldPlan(Field field, const std::vector<PasswordEntry> &entries)
{
    FieldPlan plan;
    plan.field = field;
    QHash<QString, std::size_t> index;
    for (const PasswordEntry &entry : entries) {
        auto value = candidateValue(field, entry.payload);
        if (!value)
            continue;
        const QString key = comparisonKey(field, *value);
        const auto it = index.constFind(key);
        // The first entry in plan order supplies the option's text; a later one with an equal key
        // only adds its id. The usernames "Ada", "ada" and "Bo" give two options: "Ada" with two
        // sources and "Bo" with one.
        if (it != index.constEnd()) {
            plan.options[*it].sources.append(entry.id);
            continue;
        }
        index.insert(key, plan.options.size());
        plan.options.push_back(Option { std::move(*value), QStringList { entry.id } });
    }
    return plan;
}

Plan plan(std::vector<PasswordEntry> entries)
{
    if (entries.size() < kMinMergeEntries)
        throw PlanError(PlanError::Kind::tooFew);
    if (entries.size() > kMaxMergeEntries)
        throw PlanError(PlanError::Kind::tooMany);
    std::stable_sort(entries.begin(), entries.end(), precedes);

    Plan result;
    for (Field field : kAllFields)
        result.fields[field] = fieldPlan(field, entries);

    QSet<QString> sites;
    for (const PasswordEntry &entry : entries) {
        const auto address = PasswordSite::parseAddress(entry.payload.url);
        // Only web addresses count, so an entry without one does not raise the site warning.
        if (address && (address->scheme == u"http" || address->scheme == u"https"))
            sites.insert(PasswordSite::registrableDomain(address->host));
    }
    if (sites.size() > 1)
        result.warnings.push_back(Warning::differentSites);
    if (result.fields[Field::username].options.size() >= 2)
        result.warnings.push_back(Warning::differentUsernames);
    // Moved last, because the steps above still read the entries.
    result.entries = std::move(entries);
    return result;
}

} // namespace pellum::PasswordMerge
