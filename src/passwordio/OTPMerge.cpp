/*
 * Plans what happens to each imported code without changing the vault entries. One pass over the
 * live entries collects the identities of the codes already held and the entries still free to
 * take one. The codes then go through in order, and each decision narrows both collections for the
 * codes after it, so the order of the input matters.
 */
#include "passwordio/OTPMerge.h"

#include "passwords/IssuerKey.h"
#include "passwords/OtpauthCode.h"
#include "passwords/TOTP.h"
#include "platform/UnicodeText.h"

#include <QByteArray>
#include <QSet>

namespace pellum {

namespace {

QString foldedName(const QString &text)
{
    return platform::lowercasedRoot(platform::trimmedWhiteSpace(text));
}

// Expects issuerKey normalized and not empty, and account already folded. An imported account must
// equal the username; without one the issuer alone decides, by the title or by a whole label of
// the host, so "github" matches github.com but not mygithub.com.
bool entryMatchesCode(const PasswordEntry &entry, const QString &issuerKey, const QString &account)
{
    if (!account.isEmpty() && foldedName(entry.payload.username) != account)
        return false;
    if (normalizedIssuerKey(entry.payload.title) == issuerKey)
        return true;
    const QString host = displayHost(entry.payload.url);
    for (QStringView label : QStringView(host).split(u'.', Qt::SkipEmptyParts)) {
        if (label == issuerKey)
            return true;
    }
    return false;
}

} // namespace

OTPMergePlan makeOTPMergePlan(const std::vector<OTPCode> &codes, int skipped, const std::vector<PasswordEntry> &entries)
{
    QSet<QByteArray> known;
    std::vector<const PasswordEntry *> open;
    for (const PasswordEntry &entry : entries) {
        if (entry.deleted)
            continue;
        // An entry whose otpauth text cannot be read adds no identity, yet is not open either, so
        // its text is never up for replacement.
        if (const auto identity = otpauthCodeIdentity(entry.payload.otpauth))
            known.insert(*identity);
        if (platform::trimmedWhiteSpace(entry.payload.otpauth).isEmpty())
            open.push_back(&entry);
    }

    OTPMergePlan plan;
    plan.skipped = skipped;
    plan.items.reserve(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const OTPCode &code = codes[i];
        // Held already only when the vault has the very same code: the same
        // secret under another algorithm, length or period is another code.
        const QByteArray identity = otpCodeIdentity(code);
        OTPMergeOutcome outcome;
        if (known.contains(identity)) {
            outcome = OTPMergeOutcome::existingEntry();
        } else {
            // A code that comes twice in the same import is new once and already held the second
            // time.
            known.insert(identity);
            const QString issuerKey = normalizedIssuerKey(code.issuer);
            const QString account = foldedName(code.account);
            std::vector<const PasswordEntry *> matches;
            if (!issuerKey.isEmpty()) {
                for (const PasswordEntry *entry : open) {
                    if (entryMatchesCode(*entry, issuerKey, account))
                        matches.push_back(entry);
                }
            }
            if (matches.size() == 1) {
                const QString id = matches.front()->id;
                outcome = OTPMergeOutcome::attach(id);
                // An entry takes one code at most; a later code must find another entry.
                std::erase_if(open, [&](const PasswordEntry *e) { return e->id == id; });
            } else {
                // Several matches are not decided here: the code becomes its own entry, flagged as
                // ambiguous.
                outcome = OTPMergeOutcome::newEntry(matches.size() > 1);
            }
        }
        plan.items.push_back(OTPMergeItem { static_cast<int>(i), code, outcome });
    }
    return plan;
}

OTPImporter otpImporter()
{
    return OTPImporter { &makeOTPMergePlan, &otpauthURI };
}

} // namespace pellum
