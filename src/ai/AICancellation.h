#pragma once

// A cancellation shared by the one who may cancel an AI operation and the
// operation itself: a running transfer is aborted and a pause ends at once.
// Used on the main thread only.

#include <functional>
#include <map>
#include <memory>

namespace pellum {

class AICancellation {
public:
    static std::shared_ptr<AICancellation> make() { return std::make_shared<AICancellation>(); }

    bool isCancelled() const { return cancelled_; }
    // Runs every listener once; later calls do nothing.
    void cancel();

    // Keeps a listener while it lives.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<AICancellation> owner, int id)
            : owner_(std::move(owner))
            , id_(id)
        { }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        Subscription(Subscription &&other) noexcept
            : owner_(std::move(other.owner_))
            , id_(other.id_)
        {
            other.owner_.reset();
        }
        ~Subscription();

    private:
        std::weak_ptr<AICancellation> owner_;
        int id_ = 0;
    };
    // The listener runs when the cancellation happens (at once when it
    // already did, before this returns).
    static Subscription onCancel(const std::shared_ptr<AICancellation> &self, std::function<void()> listener);

private:
    bool cancelled_ = false;
    int nextID_ = 0;
    std::map<int, std::function<void()>> listeners_;
};

using AICancel = std::shared_ptr<AICancellation>;

} // namespace pellum
