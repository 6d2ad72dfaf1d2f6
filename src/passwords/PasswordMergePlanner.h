#pragma once

// Building the plan of merging 2 to 20 duplicate password entries: the
// options of each field, the survivor and the warnings. Pure functions of
// their arguments; the vault applies a plan (Vault::mergePasswords).

#include "vault/PasswordMerge.h"

#include <optional>
#include <vector>

namespace pellum::PasswordMerge {

// Throws PlanError for fewer than 2 or more than 20 entries.
Plan plan(std::vector<PasswordEntry> entries);

// Plan order: the later valid modification date first, a dated entry before
// an undated one, else the smaller id.
bool precedes(const PasswordEntry &a, const PasswordEntry &b);
// What an entry contributes to a field: trimmed texts, the password and the
// one-time-code text as stored; nothing for an empty one.
std::optional<QString> candidateValue(Field field, const PasswordPayload &payload);
// When two values of a field are the same option.
QString comparisonKey(Field field, const QString &value);
// The distinct values of a field over entries in plan order.
FieldPlan fieldPlan(Field field, const std::vector<PasswordEntry> &entries);

} // namespace pellum::PasswordMerge
