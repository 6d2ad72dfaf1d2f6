#pragma once

// Keeping a half-finished password form when the vault locks or the
// application quits: what is worth keeping of a draft, and storing it as a
// new entry to review with a one-shot notice for the next unlock.

#include "app/model/PasswordFormSession.h"

#include <optional>

namespace pellum {

class Vault;

namespace platform {
class UserDefaults;
} // namespace platform

inline constexpr char16_t kFormNoticeKey[] = u"passwordFormNotice";
inline constexpr char16_t kFormKeptNotice[] = u"Yarım kalan parola formu gözden geçirilecek kayıt olarak saklandı.";
inline constexpr char16_t kFormNotKeptNotice[] = u"Yarım kalan parola formu saklanamadı. Cihazda yer olduğundan emin ol.";
inline constexpr char16_t kUntitledDraftTitle[] = u"Yarım kalan parola";

// The payload to keep when the draft's form is abandoned: nothing for an
// untouched form or one without a password or code; else the contents with
// title, url and user name trimmed, the code in its canonical form (an
// unrecognised one gives way to the stored code), marked for review.
std::optional<PasswordPayload> abandonedPayload(const PasswordFormDraft &draft);

// Stores the abandoned payload as a new entry to review and leaves the
// notice; a failure of the vault becomes the other notice. The session is
// empty afterwards in every case. Fits the SaveAbandonedDraft seam.
void saveAbandonedDraft(PasswordFormSession &session, Vault &vault, platform::UserDefaults &defaults);

} // namespace pellum
