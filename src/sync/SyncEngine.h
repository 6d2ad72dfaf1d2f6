#pragma once

#include "sync/APIError.h"
#include "sync/SyncAPI.h"
#include "vault/Date.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/StoredItem.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

// Keeps the sealed items of an account vault's file in step with the server.
// One run pulls every server change since the stored cursor, drops trashed
// items older than 30 days (at most once a day of the server's clock, and on
// the first run of each engine), pushes every locally changed item once and
// records the time of the run. It opens payloads only to make conflict
// copies and to date trashed items.
//
// One engine per unlocked account vault, GUI thread only. The owner drops it
// on lock; a run still waiting for the server keeps the engine alive until
// it ends, and ends at its next check: `locked` before each request,
// `stopped` and the store's generation after each response. The store must
// outlive every run (the application owns it for the whole process).
class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
public:
    using Clock = std::function<Date()>;

    static constexpr qint64 kPageSize = 500;
    // A run writes the vault file once per batch of results: after this many
    // push answers or this many seconds of the clock since the batch's first
    // change, whichever comes first, and at its end. Results not written
    // when the run dies are safe: the server still has what it accepted,
    // the cursor was not written past the items it covers, and every
    // version pushed was marked as sent in the file before its request, so
    // the server's copy of it comes back recognised as our own write (no
    // conflict copy), and a purge still leaves a deletion for the server.
    static constexpr int kSaveBatchItems = 200;
    static constexpr double kSaveBatchSeconds = 1;

    // A push the server refused; the item stays dirty and is tried again by
    // every later run.
    struct RejectedPush {
        QString id; // as stored
        QString kind; // as stored
        QString code; // the server's error code

        friend bool operator==(const RejectedPush &, const RejectedPush &) = default;
    };

    // The local version of an item that met a newer one on the server,
    // kept as a new item; the server version took the item's own id.
    struct ConflictCopy {
        QString sourceID; // the item the copy was made of, as stored
        QString copyID;
        QString kind;

        friend bool operator==(const ConflictCopy &, const ConflictCopy &) = default;
    };

    struct RunSummary {
        int pulled = 0; // server items written into the store
        int pushed = 0; // pushes answered "ok"
        std::vector<ConflictCopy> conflictCopies; // in the order they were made
        std::vector<RejectedPush> rejected;
        // Server versions that do not open with the data key and were not
        // let over a local item that does, and push answers at a revision
        // no later than the one the push was based on: ids as the server
        // sent them (as stored for a push).
        QStringList refusedServerItems;

        friend bool operator==(const RunSummary &, const RunSummary &) = default;
    };

    // Without a clock the system clock is used.
    static std::shared_ptr<SyncEngine> create(
        LocalStore &store, std::shared_ptr<SyncAPI> api, const SymmetricKey &dataKey, Clock now = {});

    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    // One run. None, at once and without any change, while a run is going.
    // Fails with the client's APIException, a LocalStoreException or a
    // file-system error of a save, or CancellationError when the vault was
    // locked, wiped or reset meanwhile (not a failure to show).
    QCoro::Task<std::optional<RunSummary>> sync();

    bool isSyncing() const { return isSyncing_; }

    // The vault locks: no further request is sent and the data key is
    // forgotten. Only ever goes one way.
    void lock();
    bool isLocked() const { return locked_; }
    // The vault is being wiped or the account deleted: the run ends at its
    // next server response.
    void stop() { stopped_ = true; }
    bool isStopped() const { return stopped_; }

    // The ids of the items whose stored content the runs changed (pulled,
    // purged, replaced by a push's answer, made as conflict copies) since
    // the last call, each once, in the order they were first changed; also
    // those of runs that failed after changing them. The vault's lists take
    // them from the store as it then stands.
    std::vector<QString> takeTouched();

    // The store's generation when the engine was made.
    qint64 generation() const { return generation_; }

private:
    friend struct SyncTestAccess;

    SyncEngine(LocalStore &store, std::shared_ptr<SyncAPI> api, const SymmetricKey &dataKey, Clock now);

    static QCoro::Task<std::optional<RunSummary>> run(std::shared_ptr<SyncEngine> self);
    // Returns the server time of the last page read.
    QCoro::Task<std::optional<QString>> pull(RunSummary &summary);
    QCoro::Task<void> expireTrash(const std::optional<QString> &serverTime);
    QCoro::Task<void> push(RunSummary &summary);
    // The local version kept as a new item when it meets another version
    // on the server; none when nothing of it would be lost.
    std::optional<StoredItem> conflictCopy(const StoredItem &local, const PushResponse &server) const;
    std::optional<QByteArray> openPayload(const QByteArray &payload, const QString &id, const QString &kind) const;
    // Whether the server's version of a dirty item is one this device sent.
    static bool isOwnWrite(const StoredItem &local, const QByteArray &payload, bool deleted, qint64 rev);
    // Whether the run made the item as a conflict copy.
    static bool madeIn(const RunSummary &summary, const QString &id);
    // A conflict copy as it was pushed, when the server can only have
    // taken this one version of it: then whatever it holds now under the
    // copy's id was made on top of that version.
    static bool isFirstWriteOfCopy(const StoredItem &sent);
    // The server holds our version at `rev`: the item takes it, and is clean
    // unless it changed since.
    static void adopt(StoredItem &item, qint64 rev, const QByteArray &payload, bool deleted);
    // Records the item's current version as sent; false when it already was.
    bool markSent(const StoredItem &item);
    // Whether the server's answer to a push of `sent` is a later version
    // made on top of it: it opens, its own date is later and it holds all
    // of the content sent. Never for a deletion.
    bool isBuiltOn(const StoredItem &sent, const PushResponse &answer) const;
    // Whether the server's payload opens under the item's id and kind.
    bool opens(const QByteArray &payload, const QString &id, const QString &kind) const;
    // A server version that must not replace the local item: it does not
    // open while the local one does.
    bool isRefusedOver(const StoredItem &local, const QString &id, const QString &kind, const QByteArray &payload) const;

    // Every write of the vault file goes to the store's writer thread; the
    // run waits for it without holding the GUI thread and goes on from the
    // event loop once the file holds it (a failed write is thrown), so that
    // the writes and the requests keep their order.
    // A result of the run is in memory only; written when the batch is due.
    void changed(int results = 1);
    // The item's stored content changed: named by the next takeTouched.
    void touched(const QString &id);
    QCoro::Task<void> saveIfDue();
    // A run that fails keeps its results of the vault it belongs to: they
    // are written before the failure is passed on, when that still can be.
    QCoro::Task<void> saveAfterFailure();
    // Writes, and goes on only for the vault the run began with.
    QCoro::Task<void> saveNow();

    void throwIfLocked() const;
    // After every server response, answered or failed.
    void throwIfGone() const;

    LocalStore &store_;
    std::shared_ptr<SyncAPI> api_;
    std::optional<SymmetricKey> dek_;
    Clock now_;
    bool isSyncing_ = false;
    bool stopped_ = false;
    bool locked_ = false;
    qint64 generation_ = 0;
    std::optional<Date> lastTrashExpiry_;
    int unsavedResults_ = 0;
    std::optional<Date> batchStart_; // none: nothing unsaved
    QSet<QString> touched_;
    std::vector<QString> touchedOrder_;
};

// The refusal code of a failed push: the code of an HTTP 400, 404 or 413
// answer, whatever it is, or of a 409 with the code "id_taken". None for
// every other error, which ends the run.
std::optional<QString> rejectionCode(const APIError &error);

// The user text that sums up the refused pushes, or none when there is
// nothing to say. `titles` are the display titles of the refused items that
// may be shown, `hiddenPasswords` counts the password entries that may not.
std::optional<QString> rejectedPushMessage(const QStringList &titles, int hiddenPasswords, bool quotaFull);

} // namespace pellum
