/*
 * Tallies the plan's items by outcome in one pass and carries its skipped count over unchanged.
 */
#include "vault/OTPMergePlan.h"

namespace pellum {

OTPMergeResult OTPMergePlan::result() const
{
    OTPMergeResult r;
    for (const auto &item : items) {
        switch (item.outcome.kind) {
        // Each new entry counts once: those marked for review are not part of added.
        case OTPMergeOutcome::Kind::newEntry:
            (item.outcome.needsReview ? r.needsReview : r.added) += 1;
            break;
        case OTPMergeOutcome::Kind::attach:
            r.attached += 1;
            break;
        case OTPMergeOutcome::Kind::existing:
            r.existing += 1;
            break;
        }
    }
    r.skipped = skipped;
    return r;
}

} // namespace pellum
