#pragma once

// The share manager: while a vault of a server account is open it holds
// the data key, the account's sharing private key, the decrypted share
// cache (sealed inside the vault file), the unwrapped share keys and the
// published shared notes, and runs every change to a share one at a time.
//
// Every operation remembers the epoch before it waits and compares it after
// each wait: a lock, a reset or an account change during a request ends it
// with a CancellationError, and nothing is changed. No reference into the
// cache is kept across a wait.

#include "app/model/ModelFeatures.h"
#include "platform/P256.h"
#include "sharing/ShareCrypto.h"
#include "sharing/ShareWire.h"
#include "vault/Date.h"
#include "vault/Sealing.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {
class LocalStore;
class SharingAPI;
struct SharingTestAccess;
class Vault;
} // namespace pellum

namespace pellum::sharing {

class ShareManager : public QObject, public ShareManagerFeature {
    Q_OBJECT

public:
    using APISource = std::function<std::shared_ptr<SharingAPI>()>;

    struct State {
        bool available = false;
        std::optional<QString> problem;
        // What the last refresh refused (a share's head, or the whole list),
        // in the words the views show; none after a refresh that took all.
        std::optional<QString> refused;
        // The shares it refused (their cards are marked), and the words of
        // the sync status in the sidebar's narrow row.
        std::vector<QString> refusedShares;
        std::optional<QString> refusedBriefly;
        friend bool operator==(const State &, const State &) = default;
    };

    struct Contact {
        QString publicKey;
        bool verified = false;
        // The account the key was shown for; none in records made before
        // it was kept.
        std::optional<QString> userId;
        friend bool operator==(const Contact &, const Contact &) = default;
    };

    struct Cached {
        ShareHead head;
        QString payload;
        friend bool operator==(const Cached &, const Cached &) = default;
    };

    // A save handed over while the vault closed (lock or quit): kept sealed
    // in the share cache until its push resolves, pushed at the next unlock.
    struct HeldSave {
        QString token;
        QString shareID;
        QString content; // the encoded SharedContent
        std::optional<QString> payload; // sealed for keyVersion, when baseRev was the cached one
        qint64 keyVersion = 0;
        qint64 baseRev = 0;
        friend bool operator==(const HeldSave &, const HeldSave &) = default;
    };

    struct CacheData {
        QString userId;
        std::optional<QString> publicKey;
        std::optional<QString> wrappedPrivateKey;
        std::vector<Cached> shares;
        std::map<QString, Contact> contacts; // by normalised e-mail
        std::vector<HeldSave> heldSaves;
        // Shares this device made whose creation answer it refused: never
        // cached (the note stayed in the vault), deleted on the server.
        std::vector<QString> abandoned;
        friend bool operator==(const CacheData &, const CacheData &) = default;
    };

    struct Member {
        QString userId;
        QString email;
        ShareRole role = ShareRole::read;
        ShareStatus status = ShareStatus::pending;
        // The safety code is computed when a row is shown (safetyCodeOf).
        std::optional<QString> publicKey;
        bool verified = false;
        // A compared key exists for this address and differs from this one.
        bool changed = false;
        friend bool operator==(const Member &, const Member &) = default;
    };

    struct SharedNote {
        QString id;
        QString title;
        QString body;
        QString ownerEmail;
        ShareRole role = ShareRole::read;
        ShareStatus status = ShareStatus::pending;
        bool readOnly = true;
        Date modifiedAt;
        qint64 rev = 0;
        std::optional<std::vector<Member>> members;
        bool broken = false;
        // The last refresh refused the server's version: this is the one
        // cached before.
        bool refused = false;
        friend bool operator==(const SharedNote &, const SharedNote &) = default;
    };

    struct Person {
        QString email;
        QString userId;
        QString publicKey;
        QString safetyCode;
        bool verified = false;
        bool changed = false;
        friend bool operator==(const Person &, const Person &) = default;
    };

    struct SaveOutcome {
        enum class Kind { saved, copied };
        Kind kind = Kind::saved;
        qint64 rev = 0;
        std::optional<QString> noteID;
        static SaveOutcome saved(qint64 rev) { return { Kind::saved, rev, std::nullopt }; }
        static SaveOutcome copied(std::optional<QString> noteID) { return { Kind::copied, 0, std::move(noteID) }; }
        friend bool operator==(const SaveOutcome &, const SaveOutcome &) = default;
    };

    struct Ready {
        std::shared_ptr<SharingAPI> api;
        QString userId;
        QString publicKey;
        platform::P256PrivateKey privateKey;
    };

    struct Trust {
        bool verified = false;
        bool changed = false;
        friend bool operator==(const Trust &, const Trust &) = default;
    };

    static constexpr qsizetype kMaxNoteLength = 524288;
    // How long quit waits for the operations still running.
    static constexpr int kQuitWaitMilliseconds = 3000;

    ShareManager(LocalStore &store, APISource api, QObject *parent = nullptr);
    ~ShareManager() override;

    std::function<Vault *()> currentVault = [] { return static_cast<Vault *>(nullptr); };
    std::function<Date()> now = [] { return Date::now(); };

    // ---- Lifecycle (ShareManagerFeature) --------------------------------------
    void unlock(const platform::SecretBytes &dataKey, const QString &userID) override;
    void close() override;
    // At quit (the last step of the application model's own, after the
    // editors' text was handed over and the client's requests ended): saves
    // on their way are kept for the next unlock, and every operation still
    // running ends before this returns (at most kQuitWaitMilliseconds),
    // freeing what it holds.
    void quit() override;
    QCoro::Task<void> refresh() override;
    bool available() const override { return state_.available; }
    std::optional<QString> refreshProblem() const override { return state_.refusedBriefly; }

    // ---- Observed state -----------------------------------------------------
    const std::vector<SharedNote> &notes() const { return notes_; }
    const State &state() const { return state_; }
    std::optional<SharedNote> note(const QString &id) const;
    int acceptedCount() const;
    int pendingCount() const;

    // ---- The operation chain ------------------------------------------------
    // Runs the operation after every one submitted earlier, whatever their
    // outcome; its own failure reaches only this caller.
    QFuture<void> enqueue(std::function<QCoro::Task<void>()> operation);
    QFuture<QString> enqueue(std::function<QCoro::Task<QString>()> operation);
    QFuture<SaveOutcome> enqueue(std::function<QCoro::Task<SaveOutcome>()> operation);

    // ---- Readiness and lookups ----------------------------------------------
    Ready ready() const;
    // Copies: nothing of the cache is held across a wait.
    Cached cachedShare(const QString &id) const;
    Cached ownedShare(const QString &id) const;
    SymmetricKey shareKey(const Cached &share);

    // ---- People and trust (not queued) --------------------------------------
    QCoro::Task<Person> lookup(QString email);
    // The trust of a listed member: the record kept for its user id first
    // (the server may list any address beside it), else the one for the
    // address when that record names no account.
    Trust memberTrust(const QString &userID, const QString &email, const std::optional<QString> &publicKey) const;
    // Marks (or unmarks) the key the user was shown for this address (and
    // this account, when known).
    QCoro::Task<void> setVerified(QString email, QString shownPublicKey, bool verified, QString userID = {});
    // The safety code of a member row: none for the own row, for a member
    // without a key and for a key that is not valid. Computed once per key.
    std::optional<QString> safetyCodeOf(const Member &member);

    // ---- Operations (run them through enqueue, except endShare, which
    //      queues itself, and copyToNotes, which does not queue) ------------
    // The person is the one whose safety code the user saw.
    QCoro::Task<QString> createShare(QString noteID, Person person, ShareRole role);
    QCoro::Task<void> addMember(QString shareID, Person person, ShareRole role);
    QCoro::Task<void> changeRole(QString shareID, QString userID, ShareRole role);
    QCoro::Task<void> removeMember(QString shareID, QString userID);
    // Fetches one share's head and content again (the members' statuses,
    // say, which change on the members' own devices).
    QCoro::Task<void> reload(QString shareID);
    QCoro::Task<void> accept(QString shareID);
    QCoro::Task<void> leave(QString shareID);
    QFuture<QString> endShare(QString shareID);
    QString copyToNotes(const QString &shareID);

    // Prepares at once (rights, size, sealing) and pushes on the chain. A
    // failed preparation fails the future without queueing anything.
    // `waiter` is whoever takes the outcome; when it is gone (or none was
    // named) by the time a push fails, the manager keeps the text itself:
    // held and pushed again when the server answers, or a conflict copy.
    QFuture<SaveOutcome> save(const QString &shareID, const QString &title, const QString &body, qint64 baseRev,
        QObject *waiter = nullptr);

    // The text of a save held for this share that nobody carries any more
    // (its editor went while the server could not be reached): handed to
    // an editor that opens the share, and no longer held here.
    struct Unsaved {
        QString title;
        QString body;
        qint64 baseRev = 0;
    };
    std::optional<Unsaved> takeUnsaved(const QString &shareID);

    // Keeps a text that cannot go to its share (the share went, or the
    // right to edit it) as a conflict copy among the notes, and tells the
    // user (copyKept). None while no vault is open; the vault's failure is
    // thrown.
    std::optional<QString> keepAsCopy(const QString &title, const QString &body);

    // The outcome of a save whose waiter went before it took it (its pane
    // closed in the turn the outcome arrived): a conflict copy is told as
    // one nobody waited for.
    void outcomeNotTaken(const SaveOutcome &outcome);

    // ---- Cache --------------------------------------------------------------
    // Seals the cache into the vault file and saves it, then publishes. It
    // never fails: what the server agreed to stays in memory, and a write
    // that failed is tried again (at the next save, on a timer and before
    // the cache is closed).
    void saveCache();
    void publish();

Q_SIGNALS:
    void notesChanged();
    void stateChanged();
    // A text nobody was waiting for (a save pushed in the background, one
    // held over a lock, the text of an editor that went) was kept as a
    // conflict copy in the vault: the window tells the user.
    void copyKept(const QString &noteID);
    // Such a text could not be stored as a copy (the vault refused the
    // note): it stays held in the share cache, is tried again at the next
    // refresh or unlock and comes back to the share's pane; the window
    // tells the user, once per text.
    void copyNotStored(const QString &shareID);

public:
    // Internal: defined in the manager's own sources.
    struct PreparedSave;
    struct Chain;
    struct CacheFile;
    struct People;
    struct HeldSaves;

private:
    friend struct pellum::SharingTestAccess;

    Trust contactTrust(const QString &email, const std::optional<QString> &publicKey) const;

    void setNotes(std::vector<SharedNote> notes);
    void setState(State state);
    std::vector<SharedNote> decodeShares();
    std::optional<SharedContent> openedContent(const Cached &share);
    void checkEpoch(qint64 epoch) const;
    CacheData freshCache(const QString &userID) const;
    // The write of saveCache: the failure of sealing or saving, if any.
    std::exception_ptr writeCache(bool keepOnFailure);
    // For changes of this device alone (a trust mark): the failure is thrown.
    void saveCacheOrThrow();
    void retryCacheLater();
    Cached *findShare(const QString &id);
    std::optional<platform::P256PrivateKey> openKeyPair(const QString &publicKey, const QString &wrapped) const;
    void rememberKey(const QString &shareID, qint64 keyVersion, const SymmetricKey &key);
    void removeSourceNote(const QString &noteID, Vault &vault);

    QCoro::Task<void> ensureKeyPair(std::shared_ptr<SharingAPI> api);
    bool adoptKeyPair(const ShareKeyPair &pair);
    QCoro::Task<void> fetchShare(QString id, std::shared_ptr<SharingAPI> api);
    QCoro::Task<void> runRefresh();
    struct Gathered;
    QCoro::Task<void> applyRefresh(std::shared_ptr<Gathered> gathered);
    void setRefused(const std::shared_ptr<Gathered> &gathered);
    QCoro::Task<void> dropAbandoned(std::shared_ptr<SharingAPI> api);
    // A share made here that must not stay on the server (its creation was
    // not taken in): deleted there now, or at a later refresh.
    QCoro::Task<void> abandon(QString shareID, std::shared_ptr<SharingAPI> api);
    // Sends the change built on the cached share; on "conflict" reloads the
    // share once and builds and sends it again. Returns the answered head.
    QCoro::Task<ShareHead> changeMembers(QString shareID, std::function<ShareMembersChange(const Cached &)> build,
        qint64 epoch, std::shared_ptr<SharingAPI> api);
    QCoro::Task<QString> runEndShare(QString shareID);

    PreparedSave prepareSave(const QString &shareID, const QString &title, const QString &body, qint64 baseRev);
    QCoro::Task<SaveOutcome> push(std::shared_ptr<PreparedSave> prepared);
    std::optional<QString> storeConflictCopy(const SharedContent &content);
    // The revision of the cached share when it already holds the save's
    // text: the save is then a success, not a copy.
    std::optional<qint64> holdsOwnText(const PreparedSave &save);
    // Nobody takes the save's outcome (resumed, or its editor went).
    static bool unattended(const PreparedSave &save);
    // A text nobody waits for whose copy the vault could not store: held
    // for the next try, and told.
    void keepUnstoredCopy(const PreparedSave &save);
    QCoro::Task<SaveOutcome> settledPush(std::shared_ptr<PreparedSave> prepared);
    void releaseSave(const QString &token);
    void holdInflight();
    void resumeHeldSaves();

    LocalStore &store_;
    APISource api_;
    std::optional<SymmetricKey> dek_;
    std::optional<platform::P256PrivateKey> privateKey_;
    std::optional<CacheData> data_;
    std::optional<QString> problem_;
    std::map<QString, SymmetricKey> keys_;
    qint64 epoch_ = 0;
    std::vector<SharedNote> notes_;
    State state_ { false, QStringLiteral("Paylaşmak için Pellum hesabı gerekir."), std::nullopt, {}, std::nullopt };

    // Opened content per share, key version and payload: publishing does
    // not open every share again.
    struct Opened {
        qint64 keyVersion = 0;
        QString payload;
        std::optional<SharedContent> content;
    };
    std::map<QString, Opened> opened_;
    // The trust records' reading and the safety codes of member keys.
    std::unique_ptr<People> people_;
    // Saves prepared and not yet settled, and shares created while the
    // vault closed.
    std::unique_ptr<HeldSaves> held_;
    // Notes restored by an end whose outcome was unknown, by share id,
    // with the text written into them.
    struct Restored {
        QString noteID;
        QString title;
        QString body;
    };
    std::map<QString, Restored> restoredNotes_;
    // The sealed cache in the vault file and the writes still owed to it.
    std::unique_ptr<CacheFile> cacheFile_;

    // Refreshes and lookups on their way (besides the chains), which quit
    // waits for.
    int waiting_ = 0;
    struct Waiting;
    bool busy() const;

    std::shared_ptr<Chain> chain_;
    // Refreshes run one at a time among themselves, off the operation
    // chain: only their last step, replacing the share list, queues there.
    std::shared_ptr<Chain> refreshChain_;
};

// The factory the application model creates its share manager with.
FeatureFactories::Factory<ShareManagerFeature> shareManagerFactory();

} // namespace pellum::sharing
