#pragma once

// The plan of a one-time-code import: for each imported code, whether it
// goes into a stored entry that has no code yet, becomes an entry of its
// own, or is already held. Nothing is written here.

#include "vault/OTPMergePlan.h"

namespace pellum {

// Codes in imported order against the entries in vault order (trashed ones
// are ignored). Never fails.
OTPMergePlan makeOTPMergePlan(
    const std::vector<OTPCode> &codes, int skipped, const std::vector<PasswordEntry> &entries);

// The planner and the written form of a code, as the vault takes them.
OTPImporter otpImporter();

} // namespace pellum
