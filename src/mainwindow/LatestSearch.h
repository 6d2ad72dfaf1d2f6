#pragma once

// One search of the vault's notes at a time, on the job pool, over their
// folded texts as they are when it starts (a snapshot the vault's changes
// leave alone). A newer search stops the one running, whose result is let
// go; a search started while the texts are still being folded in advance
// waits for them without holding the GUI thread. Main thread only.

#include "vault/FoldedTexts.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

template <typename T> class QFutureWatcher;
class QTimer;

namespace pellum {

class Vault;

class LatestSearch : public QObject {
    Q_OBJECT
public:
    using Positions = std::vector<std::uint32_t>;
    using Result = std::optional<Positions>;
    // The search itself, run on the pool over the folded notes; once the
    // flag is set it may stop and return none.
    using Scan = std::function<Result(const FoldedTexts::Items &, const std::atomic<bool> &)>;

    explicit LatestSearch(QObject *parent = nullptr);
    ~LatestSearch() override;

    // Stops the search under way, then runs `scan`; `found` is called here
    // with what it found, unless a newer search or stop() came first.
    void start(Vault &vault, Scan scan, std::function<void(Positions)> found);
    void stop();
    // Whether a search is under way (or waits for the folded texts).
    bool running() const { return waiting_ || watcher_ != nullptr; }

private:
    void run();
    void finished();

    QPointer<Vault> vault_;
    Scan scan_;
    std::function<void(Positions)> found_;
    bool waiting_ = false;
    QTimer *retry_;
    QFutureWatcher<Result> *watcher_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_;
};

} // namespace pellum
