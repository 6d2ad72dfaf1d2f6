/*
 * Delivers one cancellation to the listeners registered through onCancel(); destroying a
 * Subscription removes its entry while the owner lives.
 */
#include "ai/AICancellation.h"

namespace pellum {

void AICancellation::cancel()
{
    if (cancelled_)
        return;
    cancelled_ = true;
    // Moved out first, so a listener that drops its Subscription erases from the member map, not
    // the one being walked.
    auto listeners = std::move(listeners_);
    listeners_.clear();
    for (auto &[id, listener] : listeners)
        listener();
}

AICancellation::Subscription AICancellation::onCancel(
    const std::shared_ptr<AICancellation> &self, std::function<void()> listener)
{
    if (!self)
        return {};
    if (self->cancelled_) {
        listener();
        return {};
    }
    const int id = ++self->nextID_;
    self->listeners_.emplace(id, std::move(listener));
    return Subscription(self, id);
}

AICancellation::Subscription::~Subscription()
{
    if (const auto owner = owner_.lock())
        owner->listeners_.erase(id_);
}

} // namespace pellum
