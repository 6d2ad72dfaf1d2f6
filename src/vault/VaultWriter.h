#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pellum {

// The one thread that writes a vault file. Writes run one at a time in the
// order they were queued. A write queued while an older one still waits to
// start takes the older one's place (it is made from a newer snapshot of the
// same document, so it holds everything the older one would have written);
// the older one's callbacks then wait for it. A callback runs on the writer
// thread once its write is done (the file synced and in place), with the
// write's failure or none. The thread starts with the first write and ends
// with the writer, after the last queued write.
class VaultWriter {
public:
    using Write = std::function<void()>;
    using Done = std::function<void(std::exception_ptr)>;

    VaultWriter() = default;
    VaultWriter(const VaultWriter &) = delete;
    VaultWriter &operator=(const VaultWriter &) = delete;
    // Waits for every queued write.
    ~VaultWriter();

    void queue(Write write, Done done);
    // Queues the write and waits for it; rethrows its failure.
    void writeAndWait(Write write);
    // Returns once no write waits or runs and every callback has run.
    void waitUntilIdle();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    Write next_;
    std::vector<Done> nextDone_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace pellum
