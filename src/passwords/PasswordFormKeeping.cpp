/*
 * Turns an abandoned form draft into an entry to review, in two steps: a decision made on the
 * draft alone, then the session reset, the vault write and the notice. The decision comes before
 * the reset because it reads the draft that the reset discards.
 */
#include "passwords/PasswordFormKeeping.h"

#include "passwords/OtpauthCode.h"
#include "platform/UnicodeText.h"
#include "platform/UserDefaults.h"
#include "vault/Vault.h"

#include <exception>

namespace pellum {

std::optional<PasswordPayload> abandonedPayload(const PasswordFormDraft &draft)
{
    // Untouched: compared before anything is trimmed.
    const PasswordPayload baseline = draft.base.value_or(PasswordPayload {});
    if (draft.payload.sameContent(baseline))
        return std::nullopt;

    PasswordPayload kept = draft.payload;
    kept.title = platform::trimmedWhiteSpace(kept.title);
    kept.url = platform::trimmedWhiteSpace(kept.url);
    kept.username = platform::trimmedWhiteSpace(kept.username);

    const std::optional<QString> stored = draft.base ? std::optional<QString>(draft.base->otpauth) : std::nullopt;
    const auto code = canonicalOtpauthField(draft.payload.otpauth, stored, kept.title, kept.username);
    kept.otpauth = code ? *code : stored.value_or(QString());

    // Tested after the code is resolved: on a new form, an unrecognised code without a password
    // has become empty by now and counts as nothing to keep.
    if (kept.password.isEmpty() && kept.otpauth.isEmpty())
        return std::nullopt;
    if (kept.title.isEmpty() && kept.url.isEmpty())
        kept.title = QString::fromUtf16(kUntitledDraftTitle);
    kept.needsReview = true;
    kept.reviewReason = QStringLiteral("draft");
    return kept;
}

void saveAbandonedDraft(PasswordFormSession &session, Vault &vault, platform::UserDefaults &defaults)
{
    std::optional<PasswordPayload> payload;
    if (session.draft)
        payload = abandonedPayload(*session.draft);
    // Emptied before the vault is touched, so a save that throws leaves no draft behind. The
    // payload is a copy of its own and survives this.
    session = PasswordFormSession {};
    if (!payload)
        return;
    const QString key = QString::fromUtf16(kFormNoticeKey);
    try {
        vault.saveFormDraft(*payload);
        defaults.setString(key, QString::fromUtf16(kFormKeptNotice));
    } catch (const std::exception &) {
        // The vault is closing: the failure is told at the next unlock.
        defaults.setString(key, QString::fromUtf16(kFormNotKeptNotice));
    }
}

} // namespace pellum
