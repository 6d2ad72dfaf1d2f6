/*
 * Folds the answers of the writer and the resets into one written number and one failure,
 * signalling only a real change.
 */
#include "vault/StoreWrites.h"

#include <algorithm>

namespace pellum {

void StoreWrites::answered(quint64 number, const std::optional<SaveFailure> &failure)
{
    // Asked for before a reset: of a document that is gone.
    if (number <= cleared_)
        return;
    if (failure) {
        if (failure_ == failure)
            return;
        failure_ = failure;
    } else {
        if (number <= written_ && !failure_)
            return;
        written_ = std::max(written_, number);
        failure_.reset();
    }
    Q_EMIT changed();
}

void StoreWrites::cleared()
{
    // With 5 asked and 3 written, late answers 4 and 5 are now dropped.
    cleared_ = asked_;
    if (!failure_ && written_ == asked_)
        return;
    written_ = asked_;
    failure_.reset();
    Q_EMIT changed();
}

} // namespace pellum
