#include "Soak.h"

#include "sync/APIClient.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "sync/SyncEngine.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"

#include "support/AsyncTest.h"
#include "support/FaultProxy.h"
#include "support/TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pellum::soak {

QString Report::summary() const
{
    QString text;
    const auto line = [&text](const char *name, qsizetype value) {
        text += QLatin1String(name) + QLatin1Char(' ') + QString::number(value) + QLatin1Char('\n');
    };
    line("ops", operations);
    line("edits", edits);
    line("acknowledged", acknowledged);
    line("faults", faults);
    line("kills", kills);
    line("sign-ins", signIns);
    line("lies", lies);
    line("refusals", refusals);
    line("own-version-copies", ownVersionCopies);
    line("lost", lost);
    line("spurious-copies", spuriousCopies);
    line("resurrected", resurrected);
    line("diverged", diverged);
    line("problems", problems.size());
    return text;
}

namespace {

using test::FaultProxy;
using test::ProxyFault;
using test::TestServer;

const std::string kEmail = "soak@example.org";
constexpr int kDevices = 3;
// Short enough that answers held past it cost little, long enough that a
// busy machine does not run into it.
constexpr std::chrono::milliseconds kClientTimeout { 1500 };
constexpr std::chrono::seconds kGuard { 120 }; // only against hangs
// Short enough that every device refreshes its session many times a run.
constexpr std::chrono::seconds kAccessTokenLifetime { 3 };
const QString kAuthKey = QStringLiteral("a1b2");

// splitmix64: the same numbers from a seed with every standard library.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed)
    { }
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

// The device was killed at a crash point. Deliberately not a std::exception:
// nothing in the code under test may take it for one of its own failures.
struct Killed { };

// The device's disk: the real file system, where a save can be made the
// moment the process dies. The folder is then taken as it stands (the
// temporary file half written, or whole before its rename, or the new file
// in place) and every later call fails, as nothing runs after a kill.
class CrashingFileSystem : public VaultFileSystem {
public:
    enum class Phase { writing, beforeRename, afterRename };

    explicit CrashingFileSystem(QString folder)
        : folder_(std::move(folder))
    { }

    // The `saves`-th save from now dies at `phase` (while writing: at its
    // `piece`-th piece, or before the rename when it has fewer).
    void arm(int saves, Phase phase, int piece)
    {
        countdown_ = saves;
        phase_ = phase;
        piece_ = piece;
    }
    void disarm() { countdown_ = 0; }
    // The process dies now, between two saves.
    void killNow()
    {
        if (!dead_)
            capture();
    }
    bool dead() const { return dead_; }
    // The folder's files at the moment of death: name and content.
    const std::vector<std::pair<QString, QByteArray>> &remains() const { return remains_; }

    using VaultFileSystem::writeAtomically;
    FileIdentity writeAtomically(const QString &path, const Producer &produce, const ReplaceGuard &guard) override
    {
        if (dead_)
            throw Killed {};
        crashing_ = countdown_ > 0 && --countdown_ == 0;
        pieces_ = 0;
        const FileIdentity written = VaultFileSystem::writeAtomically(path, produce, guard);
        crashing_ = false;
        return written;
    }
    void makeFolders(const QString &path) override
    {
        if (dead_)
            throw Killed {};
        VaultFileSystem::makeFolders(path);
    }
    void removeFile(const QString &path) override
    {
        if (dead_)
            throw Killed {};
        VaultFileSystem::removeFile(path);
    }

protected:
    void writeAll(int fd, QByteArrayView bytes) override
    {
        if (crashing_ && phase_ == Phase::writing && pieces_++ >= piece_) {
            VaultFileSystem::writeAll(fd, bytes.first(bytes.size() / 2));
            die();
        }
        VaultFileSystem::writeAll(fd, bytes);
    }
    // What a crash leaves is read from the folder, not from the disk's
    // cache: syncing would only slow the soak down.
    void syncFile(int) override
    {
        if (crashing_ && phase_ != Phase::afterRename)
            die();
    }
    void renameFile(const QByteArray &from, const QByteArray &to) override
    {
        VaultFileSystem::renameFile(from, to);
        if (crashing_ && phase_ == Phase::afterRename)
            die();
    }

private:
    [[noreturn]] void die()
    {
        capture();
        throw Killed {};
    }

    void capture()
    {
        const QDir dir(folder_);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                remains_.emplace_back(name, file.readAll());
        }
        dead_ = true;
        crashing_ = false;
    }

    QString folder_;
    int countdown_ = 0;
    Phase phase_ = Phase::writing;
    int piece_ = 0;
    int pieces_ = 0;
    bool crashing_ = false;
    bool dead_ = false;
    std::vector<std::pair<QString, QByteArray>> remains_;
};

// The REST client as the engine sees it, unchanged, with a look at each push
// and its answer on the way.
class ObservedSync : public SyncAPI {
public:
    using Before = std::function<void(const PushRequest &)>;
    using After = std::function<void(const PushRequest &, const PushResponse &)>;

    ObservedSync(std::shared_ptr<SyncAPI> inner, Before before, After after)
        : inner_(std::move(inner))
        , before_(std::move(before))
        , after_(std::move(after))
    { }

    QCoro::Task<PullResponse> pull(qint64 since, qint64 limit) override
    {
        auto pulling = inner_->pull(since, limit);
        PullResponse page = co_await pulling;
        co_return page;
    }

    QCoro::Task<PushResponse> push(PushRequest request) override
    {
        before_(request);
        auto pushing = inner_->push(request);
        PushResponse answer = co_await pushing;
        after_(request, answer);
        co_return answer;
    }

private:
    std::shared_ptr<SyncAPI> inner_;
    Before before_;
    After after_;
};

// The changes (events) a version of an item carries, sorted: its own and
// every one it was made on top of.
using History = std::vector<int>;

History with(History history, int event)
{
    history.insert(std::upper_bound(history.begin(), history.end(), event), event);
    return history;
}

History unite(const History &a, const History &b)
{
    History out;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Every change of `a` is in `b`.
bool within(const History &a, const History &b)
{
    return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

QString lower(const QString &id)
{
    return id.toLower();
}

// A version of an item this harness has not seen made yet, and where it
// comes from.
struct Attribution {
    QString item; // lowercased id; empty: a new item
    History history;
    QString spurious; // not empty: the copy this makes has no concurrent change behind it
    bool ownVersion = false; // the spurious copy is of a version the server held all of
    // ... and the server's version was a deletion: kept as a copy whatever
    // the server says, as no deletion shows what it was made on
    bool againstDeletion = false;
};

struct Purge {
    QString id; // lowercased
    History history; // what the purging device's version held, and the purge
    QString what;
    QStringList seen; // the words of its text
};

struct Device {
    int index = 0;
    int generation = 0;
    QString folder;
    std::unique_ptr<CrashingFileSystem> fs;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<QNetworkAccessManager> network;
    std::shared_ptr<APIClient> client;
    // The keyring's session: it outlives a kill.
    std::shared_ptr<InMemorySessionStore> sessions;
    std::shared_ptr<SyncAPI> api; // the client as the engine sees it
    bool signedOut = false; // the session expired; signs in before its next run
    std::unique_ptr<Vault> vault;
    std::shared_ptr<SyncEngine> engine;
    // Each listed item's stored payload when the lists last showed it (an
    // editor's base), by lowercased id.
    QHash<QString, QByteArray> listed;
    std::vector<Attribution> pending;
    std::optional<Purge> purging; // a deletion for good being written
    QString lastCreated; // lowercased ids
    QString lastTrashed;
    bool dead() const { return fs->dead(); }
};

struct RunOutcome {
    bool done = false;
    std::optional<SyncEngine::RunSummary> summary;
    std::exception_ptr error;
};

class Soak {
public:
    explicit Soak(const Options &options)
        : options_(options)
        , ops_(options.seed * 2 + 1)
        , faultRandom_(options.seed * 2 + 2)
        , downRandom_(options.seed * 2 + 3)
        , lieRandom_(options.seed * 2 + 4)
        , server_(serverOptions(options.server))
        , proxy_(server_.port())
        , dek_(randomDataKey())
        , wrappedDek_(wrapDEK(dek_, randomDataKey()))
    {
        if (!root_.isValid())
            throw std::runtime_error("no folder for the soak");
        server_.createAccount(kEmail, "a1b2", wrappedDek_.toStdString());
        proxy_.setDecider([this](const test::ProxiedRequest &request) { return decide(request); });
        if (options_.server == ServerMode::hostile)
            server_.setPushLiar([this](bool tombstone) { return lie(tombstone); });
        for (int i = 0; i < kDevices; ++i) {
            sessions_.push_back(server_.issueSession(kEmail));
            devices_.push_back(std::make_unique<Device>());
            devices_.back()->index = i;
            start(*devices_.back(), {});
        }
        surroundings_ = std::make_unique<Surroundings>(Surroundings { server_, proxy_, [this] { return ops_.next(); },
            [this](const QString &text) { problem(text); }, [this](const QString &text) { trace(text); } });
        for (const auto &make : options_.companions) {
            companions_.push_back(make());
            companions_.back()->start(*surroundings_);
        }
    }

    Report run()
    {
        QElapsedTimer clock;
        clock.start();
        while ((options_.operations == 0 || report_.operations < options_.operations)
            && (options_.seconds <= 0 || clock.elapsed() < options_.seconds * 1000)
            && (options_.operations > 0 || options_.seconds > 0))
            step();
        settle();
        judge();
        report_.faults = static_cast<int>(proxy_.faultCount()) + report_.kills;
        report_.lies = static_cast<int>(server_.liesTold());
        return report_;
    }

private:
    static TestServer::Options serverOptions(ServerMode mode)
    {
        TestServer::Options options;
        options.accessTokenLifetime = kAccessTokenLifetime;
        options.reportsAlreadyAccepted = mode != ServerMode::withoutAlreadyAccepted;
        return options;
    }

    bool ownVersionCopiesAllowed() const { return options_.server != ServerMode::standard; }

    void problem(const QString &text)
    {
        report_.problems.append(text);
        if (options_.log)
            options_.log(text);
    }

    void trace(const QString &text)
    {
        if (options_.trace)
            options_.trace(text);
    }

    // ---- Faults ---------------------------------------------------------------

    // On the proxy's thread, in the order the requests arrive.
    ProxyFault decide(const test::ProxiedRequest &request)
    {
        if (!faultsOn_ || !faulted(request.path))
            return ProxyFault::none;
        const ProxyFault fault = pickFault();
        if (fault != ProxyFault::none && options_.trace)
            options_.trace(QStringLiteral("  fault %1 on %2 %3")
                               .arg(QLatin1String(test::proxyFaultName(fault)), QString::fromStdString(request.method),
                                   QString::fromStdString(request.body.substr(0, 60))));
        return fault;
    }

    // Every route a device uses after signing in; the sign-in itself is
    // left alone, as a user would try again.
    static bool faulted(const std::string &path)
    {
        for (const char *route : { "/api/items", "/api/auth/refresh", "/api/shares", "/api/keys", "/api/attachments" })
            if (path.rfind(route, 0) == 0)
                return true;
        return false;
    }

    // On the server's threads, one push at a time. Pushes that delete for
    // good are never lied about: answered with an earlier version, the item
    // would be back until the next pull, which no client can tell from the
    // truth.
    test::PushLie lie(bool tombstone)
    {
        if (!faultsOn_ || tombstone)
            return test::PushLie::none;
        const int r = lieRandom_.below(1000);
        if (r < 50)
            return test::PushLie::replayEarlier;
        if (r < 80)
            return test::PushLie::deletion;
        if (r < 200)
            return test::PushLie::claimAccepted;
        if (r < 240)
            return test::PushLie::conflictAtSentRevision;
        if (r < 280)
            return test::PushLie::lowerRevision;
        return test::PushLie::none;
    }

    ProxyFault pickFault()
    {
        const int r = faultRandom_.below(1000);
        if (r < 35)
            return ProxyFault::refuse;
        if (r < 65)
            return ProxyFault::cutRequest;
        if (r < 145)
            return ProxyFault::dropAnswer;
        if (r < 152)
            return ProxyFault::delayApplied;
        if (r < 158)
            return ProxyFault::delayDropped;
        if (r < 168)
            return ProxyFault::restart;
        return ProxyFault::none;
    }

    // After a run: the held answers are let go, and a listener that went
    // away stays away for a sync or two of the devices.
    void afterRun()
    {
        if (!proxy_.releaseDelayed(static_cast<int>(kGuard.count())))
            problem(QStringLiteral("the proxy did not let its held requests go"));
        if (proxy_.isListening())
            return;
        if (downFor_ < 0)
            downFor_ = downRandom_.below(3);
        if (downFor_-- == 0) {
            downFor_ = -1;
            proxy_.reopen();
        }
    }

    // ---- Devices --------------------------------------------------------------

    // A device (again) from the files its folder held: none for a new one.
    void start(Device &device, const std::vector<std::pair<QString, QByteArray>> &files)
    {
        const bool fresh = !device.store;
        // What a killed device ran is gone with it; its objects go in the
        // order the application drops them.
        if (device.client)
            device.client->retire();
        device.engine.reset();
        device.vault.reset();
        device.client.reset();
        device.network.reset();
        device.store.reset();

        device.folder = root_.filePath(QStringLiteral("device%1.%2").arg(device.index).arg(device.generation++));
        QDir().mkpath(device.folder);
        for (const auto &[name, bytes] : files) {
            QFile file(QDir(device.folder).filePath(name));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        }
        device.fs = std::make_unique<CrashingFileSystem>(device.folder);
        device.store
            = std::make_unique<LocalStore>(QDir(device.folder).filePath(QStringLiteral("vault.json")), *device.fs);
        if (device.store->loadProblem())
            problem(QStringLiteral("device %1: the vault file left by a kill does not load").arg(device.index));
        if (fresh) {
            const test::IssuedSession &session = sessions_[static_cast<std::size_t>(device.index)];
            device.store->file.account = AccountInfo { AccountInfo::Mode::remote, QString::fromStdString(kEmail),
                QString::fromStdString(kEmail), QString::fromStdString(session.userId) };
            device.store->file.wrappedDek = wrappedDek_;
            device.store->save();
        } else if (!device.store->hasVault()) {
            problem(QStringLiteral("device %1: the vault file left by a kill holds no vault").arg(device.index));
        }

        if (!device.sessions) {
            const test::IssuedSession &session = sessions_[static_cast<std::size_t>(device.index)];
            device.sessions = std::make_shared<InMemorySessionStore>(AuthSession { QString::fromStdString(
                                                                                       session.accessToken),
                QString::fromStdString(session.refreshToken), session.expiresIn,
                { QString::fromStdString(session.userId), QString::fromStdString(session.email) } });
        }
        device.network = std::make_unique<QNetworkAccessManager>();
        APITimeouts timeouts;
        timeouts.json = kClientTimeout;
        device.client = std::make_shared<APIClient>(
            QUrl(QString::fromStdString(proxy_.baseURL())), device.network.get(), device.sessions, timeouts);
        Device *observed = &device;
        LocalStore *store = device.store.get();
        auto api = std::make_shared<ObservedSync>(
            device.client,
            [this, observed, store](const PushRequest &request) { beforePush(*observed, *store, request); },
            [this, observed, store](const PushRequest &request, const PushResponse &answer) {
                afterPush(*observed, *store, request, answer);
            });
        device.api = api;
        device.vault = std::make_unique<Vault>(*device.store, dek_);
        device.engine = SyncEngine::create(*device.store, api, dek_);
        // What the disk kept of the changes that were being written.
        sweep(device);
        device.pending.clear();
        if (device.purging) {
            const std::optional<StoredItem> kept = device.store->item(device.purging->id);
            if (!kept || kept->payload.isEmpty())
                purged(device);
            device.purging.reset();
        }
        relist(device);
    }

    void relist(Device &device)
    {
        device.listed.clear();
        for (const StoredItem &item : device.store->file.items)
            device.listed.insert(lower(item.id), item.payload);
    }

    // The vault locks and is unlocked again: a new Vault and engine on the
    // same store, as the application makes them. Returns the engine of
    // before, locked, which a run may still be using.
    std::shared_ptr<SyncEngine> reopen(Device &device)
    {
        std::shared_ptr<SyncEngine> before = device.engine;
        before->lock();
        device.vault.reset();
        device.vault = std::make_unique<Vault>(*device.store, dek_);
        device.engine = SyncEngine::create(*device.store, device.api, dek_);
        relist(device);
        return before;
    }

    // A device signed out signs in again, as after an unlock with the
    // master password; false while the server cannot be reached.
    bool signIn(Device &device)
    {
        try {
            auto login = device.client->logIn(QString::fromStdString(kEmail), kAuthKey);
            test::awaitTask(std::move(login));
        } catch (const APIException &) {
            return false;
        } catch (const CancellationError &) {
            return false;
        }
        trace(QStringLiteral("device %1 signed in again").arg(device.index));
        device.signedOut = false;
        ++report_.signIns;
        reopen(device);
        return true;
    }

    void restart(Device &device)
    {
        ++report_.kills;
        trace(QStringLiteral("device %1 killed and started again").arg(device.index));
        const std::vector<std::pair<QString, QByteArray>> remains = device.fs->remains();
        start(device, remains);
    }

    // ---- What each version holds ------------------------------------------------

    std::optional<History> historyOf(const Device &device, const StoredItem &item) const
    {
        if (!item.payload.isEmpty()) {
            const auto it = versions_.constFind(item.payload);
            if (it == versions_.constEnd())
                return std::nullopt;
            return *it;
        }
        const QString id = lower(item.id);
        if (item.dirty) {
            const auto it = localTombstones_.find({ device.index, id });
            if (it != localTombstones_.end())
                return it->second;
        }
        return serverTombstone(id, item.rev);
    }

    std::optional<History> serverTombstone(const QString &id, qint64 rev) const
    {
        const auto it = tombstones_.find({ id, rev });
        if (it == tombstones_.end() || it->second.empty())
            return std::nullopt;
        History all;
        for (const History &candidate : it->second)
            all = unite(all, candidate);
        return all;
    }

    // Registers the versions the device holds that were made out of sight:
    // by the operation just run, by the engine's conflict copies, by a save
    // that a kill interrupted.
    void sweep(Device &device)
    {
        for (const StoredItem &item : device.store->file.items) {
            if (item.payload.isEmpty() || versions_.contains(item.payload))
                continue;
            const QString id = lower(item.id);
            auto match = std::find_if(
                device.pending.begin(), device.pending.end(), [&](const Attribution &a) { return a.item == id; });
            if (match == device.pending.end())
                match = std::find_if(device.pending.begin(), device.pending.end(),
                    [](const Attribution &a) { return a.item.isEmpty(); });
            if (match == device.pending.end()) {
                problem(QStringLiteral("device %1: a version of %2 nobody made").arg(device.index).arg(id));
                versions_.insert(item.payload, History { ++events_ });
                continue;
            }
            versions_.insert(item.payload, match->history);
            if (!match->spurious.isEmpty() && match->ownVersion
                && (ownVersionCopiesAllowed() || match->againstDeletion)) {
                ++report_.ownVersionCopies;
                trace(QStringLiteral("  own-version copy %1: %2").arg(id, match->spurious));
            } else if (!match->spurious.isEmpty()) {
                ++report_.spuriousCopies;
                problem(QStringLiteral("spurious copy %1: %2").arg(id, match->spurious));
            }
            device.pending.erase(match);
        }
        device.pending.clear();
    }

    void beforePush(Device &device, LocalStore &store, const PushRequest &request)
    {
        if (device.dead() || device.store.get() != &store)
            return;
        trace(QStringLiteral("  device %1 pushes %2 base %3%4")
                  .arg(device.index)
                  .arg(lower(request.id))
                  .arg(request.baseRev)
                  .arg(request.payload.isEmpty() ? QStringLiteral(" tombstone")
                          : request.deleted      ? QStringLiteral(" trashed")
                                                 : QString()));
        sweep(device);
        if (request.deleted && request.payload.isEmpty()) {
            const auto it = localTombstones_.find({ device.index, lower(request.id) });
            if (it != localTombstones_.end()) {
                auto &candidates = tombstones_[{ lower(request.id), request.baseRev + 1 }];
                if (std::find(candidates.begin(), candidates.end(), it->second) == candidates.end())
                    candidates.push_back(it->second);
            }
        }
    }

    // Before the engine takes the answer: a conflict may make a copy of
    // the local version as the store holds it now.
    void afterPush(Device &device, LocalStore &store, const PushRequest &request, const PushResponse &answer)
    {
        if (device.dead() || device.store.get() != &store)
            return;
        trace(QStringLiteral("  device %1 answer %2 rev %3")
                  .arg(device.index)
                  .arg(answer.status == PushResponse::Status::ok ? QStringLiteral("ok") : QStringLiteral("conflict"))
                  .arg(answer.rev));
        // No revision at or below the one pushed on is an honest answer:
        // the engine refuses it, takes nothing of it and sends again.
        if (answer.rev <= request.baseRev) {
            trace(QStringLiteral("  device %1 refuses the answer").arg(device.index));
            return;
        }
        if (answer.status != PushResponse::Status::conflict) {
            ++report_.acknowledged;
            return;
        }
        // A deletion a lying server made up holds no change of anyone's.
        if (options_.server == ServerMode::hostile && answer.payload.isEmpty()
            && !serverTombstone(lower(request.id), answer.rev))
            tombstones_[{ lower(request.id), answer.rev }].push_back(History {});
        const std::optional<StoredItem> local = store.item(request.id);
        if (!local)
            return;
        const std::optional<History> mine = historyOf(device, *local);
        const std::optional<History> theirs = answer.payload.isEmpty() ? serverTombstone(lower(request.id), answer.rev)
                                                                       : [&]() -> std::optional<History> {
            const auto it = versions_.constFind(answer.payload);
            return it == versions_.constEnd() ? std::nullopt : std::optional<History>(*it);
        }();
        if (!mine) {
            problem(QStringLiteral("device %1: conflict on %2 of a version nobody made")
                        .arg(device.index)
                        .arg(lower(request.id)));
            return;
        }
        QString spurious;
        bool ownVersion = false;
        if (theirs && within(*theirs, *mine)) {
            spurious = QStringLiteral("device %1 copied its version of %2 though the server held nothing it lacked")
                           .arg(device.index)
                           .arg(lower(request.id));
            // Only a lying server answers with a version older than ours.
            ownVersion = options_.server == ServerMode::hostile;
        } else if (theirs && within(*mine, *theirs)) {
            spurious = QStringLiteral("device %1 copied its version of %2 though the server held all of it")
                           .arg(device.index)
                           .arg(lower(request.id));
            ownVersion = true;
        }
        device.pending.push_back(
            Attribution { QString(), with(*mine, ++events_), spurious, ownVersion, answer.payload.isEmpty() });
    }

    // ---- Operations -----------------------------------------------------------

    static QString token(int event) { return QStringLiteral("e%1").arg(event); }

    static QStringList tokensOf(const QString &text)
    {
        QStringList out;
        for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (word.startsWith(QLatin1Char('e')))
                out.append(word);
        return out;
    }

    // The tokens of an item's text, or none when it does not open.
    std::optional<QStringList> tokensOf(const StoredItem &item) const
    {
        if (item.payload.isEmpty())
            return QStringList {};
        try {
            const QByteArray plain = unseal(item.payload, dek_, itemAssociatedData(item.id, item.kind));
            if (item.kind == kinds::note) {
                const auto note = NotePayload::decode(plain);
                return note ? tokensOf(note->body) : QStringList {};
            }
            const auto entry = PasswordPayload::decode(plain);
            return entry ? tokensOf(entry->notes) : QStringList {};
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    struct Draw {
        int device;
        int op;
        std::uint64_t pick;
        std::uint64_t extra;
    };

    Draw draw() { return Draw { ops_.below(kDevices), ops_.below(100), ops_.next(), ops_.next() }; }

    void step()
    {
        // The soaks beside this one (sharing) take a turn now and then.
        if (!companions_.empty() && ops_.below(10) == 0) {
            for (const auto &companion : companions_)
                companion->step();
        }
        const Draw d = draw();
        Device &device = *devices_[static_cast<std::size_t>(d.device)];
        ++report_.operations;
        if (d.op >= 64) {
            sync(device, static_cast<int>(d.pick % 100) < 40 ? 1 + static_cast<int>(d.extra % 4) : 0);
            return;
        }
        if (d.op >= 61) {
            // Not counted as a kill until it happens.
            devices_[d.pick % kDevices]->fs->arm(1 + static_cast<int>(d.extra % 6),
                static_cast<CrashingFileSystem::Phase>((d.extra >> 8) % 3), static_cast<int>((d.extra >> 16) % 4));
            return;
        }
        local(device, d);
        if (device.dead())
            restart(device);
    }

    // One change on one device, as its user makes it. A kill stops it.
    void local(Device &device, const Draw &d)
    {
        trace(QStringLiteral("op %1 device %2 kind %3 event %4")
                  .arg(report_.operations)
                  .arg(device.index)
                  .arg(d.op)
                  .arg(events_ + 1));
        try {
            sweep(device);
            change(device, d);
        } catch (const Killed &) {
            return;
        } catch (const std::exception &e) {
            problem(
                QStringLiteral("device %1: a change failed: %2").arg(device.index).arg(QString::fromUtf8(e.what())));
        }
        if (!device.dead())
            sweep(device);
    }

    template <typename Item> static std::vector<const Item *> chooseFrom(const std::vector<Item> &items, bool deleted)
    {
        std::vector<const Item *> out;
        for (const Item &item : items)
            if (item.deleted == deleted)
                out.push_back(&item);
        return out;
    }

    // Notes 0-34 and passwords for the rest, by kind of change.
    void change(Device &device, const Draw &d)
    {
        Vault &vault = *device.vault;
        const int event = ++events_;
        const QString word = token(event);
        const bool password = d.op >= 10 && d.op < 15 ? true : d.op < 10 ? false : (d.pick >> 40) % 3 == 0;

        if (d.op < 15) {
            device.pending.push_back(Attribution { QString(), History { event }, {} });
            QString id;
            if (password) {
                PasswordPayload entry;
                entry.title = QStringLiteral("Parola %1").arg(event);
                entry.url = QStringLiteral("https://site%1.example").arg(event % 17);
                entry.username = QStringLiteral("kullanici%1").arg(event);
                entry.password = QStringLiteral("gizli-%1").arg(event);
                entry.notes = word;
                id = vault.addPassword(entry).id;
            } else {
                id = vault.createNote(QStringLiteral("Not %1").arg(event), word).id;
            }
            saved(device, id, word, QStringLiteral("created"));
            device.lastCreated = lower(id);
            return;
        }

        if (d.op < 43) {
            if (password)
                edit(
                    device, vault.passwords(), d, event, [](PasswordPayload &p) -> QString & { return p.notes; },
                    [&vault](const QString &id, const auto &change) { vault.updatePassword(id, change); },
                    [&vault](const QString &id, const PasswordPayload &base, const PasswordPayload &edited) {
                        vault.savePasswordEdit(id, base, edited);
                    });
            else
                edit(
                    device, vault.notes(), d, event, [](NotePayload &p) -> QString & { return p.body; },
                    [&vault](const QString &id, const auto &change) { vault.updateNote(id, change); },
                    [&vault](const QString &id, const NotePayload &base, const NotePayload &edited) {
                        vault.saveNoteEdit(id, base, edited);
                    });
            return;
        }

        // Trash (43-50), restore (51-54), delete for good (55-60). Some
        // trashes take what was made last, most deletions empty what was
        // trashed last, as users do.
        const bool trashing = d.op < 51;
        QString id;
        const auto pickFrom = [&](const auto &items) {
            const auto candidates = chooseFrom(items, !trashing);
            for (const auto *item : candidates)
                if ((d.op >= 55 && d.extra % 3 != 0 && lower(item->id) == device.lastTrashed)
                    || (trashing && d.extra % 3 == 0 && lower(item->id) == device.lastCreated))
                    return item->id;
            return candidates.empty() ? QString() : candidates[d.pick % candidates.size()]->id;
        };
        id = password ? pickFrom(vault.passwords()) : pickFrom(vault.notes());
        if (id.isEmpty())
            return;
        if (trashing)
            device.lastTrashed = lower(id);
        const std::optional<StoredItem> stored = device.store->item(id);
        if (!stored)
            return;
        const std::optional<History> base = historyOf(device, *stored);
        if (!base) {
            problem(QStringLiteral("device %1: %2 holds a version nobody made").arg(device.index).arg(lower(id)));
            return;
        }
        const History next = with(*base, event);
        trace(QStringLiteral("  %1 %2").arg(d.op < 51 ? QStringLiteral("trash")
                : d.op < 55                           ? QStringLiteral("restore")
                                                      : QStringLiteral("purge"),
            lower(id)));
        if (d.op < 55) {
            device.pending.push_back(Attribution { lower(id), next, {} });
            if (trashing && password) {
                // The list reads everything again from the store.
                vault.trashPasswords({ id });
                relist(device);
            } else {
                vault.setDeleted(id, trashing);
                device.listed.insert(
                    lower(id), device.store->item(id) ? device.store->item(id)->payload : QByteArray());
            }
            ++report_.edits;
            return;
        }
        localTombstones_[{ device.index, lower(id) }] = next;
        // Counted once it is written, which a kill may still let happen.
        device.purging
            = Purge { lower(id), next, QStringLiteral("device %1 deleted %2 for good").arg(device.index).arg(lower(id)),
                  tokensOf(*stored).value_or(QStringList {}) };
        vault.deleteForever(id);
        ++report_.edits;
        purged(device);
        device.listed.remove(lower(id));
    }

    void purged(Device &device)
    {
        if (!device.purging)
            return;
        for (const QString &t : device.purging->seen)
            seenByPurge_.insert(t);
        purges_.push_back(*device.purging);
        device.purging.reset();
    }

    // An edit of a listed item that is not in the trash, which adds the
    // event's word to its text: straight into what the store holds, or from
    // an editor opened on what the list showed.
    template <typename Item, typename Text, typename Update, typename SaveEdit>
    void edit(Device &device, const std::vector<Item> &listed, const Draw &d, int event, Text text, Update update,
        SaveEdit saveEdit)
    {
        const auto live = chooseFrom(listed, false);
        if (live.empty())
            return;
        const Item item = *live[d.pick % live.size()];
        const bool editor = d.extra % 5 < 2;
        if (!prepare(device, item.id, editor, event))
            return;
        const QString word = token(event);
        const auto append = [&](auto &payload) { text(payload) += QLatin1Char(' ') + word; };
        if (editor) {
            auto edited = item.payload;
            append(edited);
            saveEdit(item.id, item.payload, edited);
        } else {
            update(item.id, append);
        }
        saved(device, item.id, word, QStringLiteral("edited"));
    }

    // Where the versions an edit makes come from: the item itself on top of
    // what the store holds, or a copy of the editor's base with the edit.
    bool prepare(Device &device, const QString &id, bool editor, int event)
    {
        const std::optional<StoredItem> stored = device.store->item(id);
        const std::optional<History> current = stored ? historyOf(device, *stored) : std::optional<History> {};
        if (stored && !current) {
            problem(QStringLiteral("device %1: %2 holds a version nobody made").arg(device.index).arg(lower(id)));
            return false;
        }
        device.pending.push_back(Attribution { lower(id), with(current.value_or(History {}), event), {} });
        if (editor) {
            const auto listed = device.listed.constFind(lower(id));
            const auto base = listed == device.listed.constEnd() ? versions_.constEnd() : versions_.constFind(*listed);
            const History from = base == versions_.constEnd() ? current.value_or(History {}) : *base;
            QString spurious;
            bool wentBack = false;
            if (current && stored && !stored->payload.isEmpty() && within(*current, from)) {
                spurious = QStringLiteral("device %1 kept an edit of %2 as a copy though nothing changed under it")
                               .arg(device.index)
                               .arg(lower(id));
                // Only a lie takes an item back to an earlier version under
                // an open editor; the copy then keeps the editor's text.
                wentBack = options_.server == ServerMode::hostile && *current != from;
            }
            device.pending.push_back(Attribution { QString(), with(from, event), spurious, wentBack });
        }
        return true;
    }

    // The change was written: its text must be found at the end.
    void saved(Device &device, const QString &id, const QString &word, const QString &how)
    {
        trace(QStringLiteral("  %1 %2 on %3").arg(how, word, lower(id)));
        savedTokens_.insert(word, QStringLiteral("%1 by device %2 on %3").arg(how).arg(device.index).arg(lower(id)));
        ++report_.edits;
        sweep(device);
        for (const StoredItem &item : device.store->file.items) {
            const QString key = lower(item.id);
            if (!device.listed.contains(key) || key == lower(id))
                device.listed.insert(key, item.payload);
        }
    }

    // ---- Sync -----------------------------------------------------------------

    static QCoro::Task<void> runSync(std::shared_ptr<SyncEngine> engine, RunOutcome *outcome)
    {
        try {
            auto running = engine->sync();
            std::optional<SyncEngine::RunSummary> summary = co_await running;
            outcome->summary = std::move(summary);
        } catch (...) {
            // Kept for the caller, which counts or reports every failed run.
            outcome->error = std::current_exception();
        }
        outcome->done = true;
    }

    // What a finished run leaves to judge; true when the device died in it.
    // `locked`: the vault was locked while the run went on, which ends it.
    bool ended(Device &device, const RunOutcome &outcome, bool locked)
    {
        if (outcome.summary)
            report_.refusals += static_cast<int>(
                outcome.summary->rejected.size() + outcome.summary->refusedServerItems.size());
        if (!outcome.error)
            return device.dead();
        try {
            std::rethrow_exception(outcome.error);
        } catch (const Killed &) {
            return true;
        } catch (const CancellationError &) {
            if (!device.dead() && !locked)
                problem(QStringLiteral("device %1: a run was cancelled").arg(device.index));
        } catch (const APIException &e) {
            // The network and the server's faults: the next run goes on. A
            // spent session signs the device out.
            if (e.error().kind() == APIError::Kind::sessionExpired && !device.dead()) {
                trace(QStringLiteral("device %1 signed out").arg(device.index));
                device.signedOut = true;
            }
        } catch (const std::exception &e) {
            problem(QStringLiteral("device %1: a run failed: %2").arg(device.index).arg(QString::fromUtf8(e.what())));
        }
        return device.dead();
    }

    // Waits for the run to end; false (a problem) when it does not.
    bool await(Device &device, const std::shared_ptr<SyncEngine> &engine, const RunOutcome &outcome)
    {
        if (test::waitUntil([&] { return outcome.done; }, kGuard))
            return true;
        problem(QStringLiteral("device %1: a sync run did not end").arg(device.index));
        engine->lock();
        proxy_.resume();
        return test::waitUntil([&] { return outcome.done; }, kGuard);
    }

    // What the application asks of the server after a run: the attachments,
    // the shares or the sharing keys, on routes with faults of their own.
    void followUp(Device &device)
    {
        try {
            switch (ops_.below(3)) {
            case 0: {
                auto listing = device.client->listAttachments();
                test::awaitTask(std::move(listing));
                break;
            }
            case 1: {
                auto listing = device.client->listShares();
                test::awaitTask(std::move(listing));
                break;
            }
            default: {
                auto fetching = device.client->fetchShareKeys();
                test::awaitTask(std::move(fetching));
                break;
            }
            }
        } catch (const APIException &e) {
            if (e.error().kind() == APIError::Kind::sessionExpired)
                device.signedOut = true;
        } catch (const CancellationError &) {
            problem(QStringLiteral("device %1: a request after a run was cancelled").arg(device.index));
        } catch (const std::exception &e) {
            problem(QStringLiteral("device %1: a request after a run failed: %2")
                        .arg(device.index)
                        .arg(QString::fromUtf8(e.what())));
        }
    }

    // One run of the device's engine. With `pauseAt`, its pauseAt-th request
    // waits at the proxy while the users change things, the device may be
    // killed, or its vault locked and unlocked, with a second run started
    // while the first still waits.
    std::optional<SyncEngine::RunSummary> sync(Device &device, int pauseAt)
    {
        sweep(device);
        if (device.signedOut && !signIn(device)) {
            afterRun();
            return std::nullopt;
        }
        trace(QStringLiteral("sync device %1 pause %2").arg(device.index).arg(pauseAt));
        if (pauseAt > 0)
            proxy_.pauseAt(pauseAt);
        RunOutcome outcome;
        std::shared_ptr<SyncEngine> engine = device.engine;
        auto task = runSync(engine, &outcome);
        // A second run of the same vault, after a lock and an unlock.
        std::optional<RunOutcome> second;
        std::optional<QCoro::Task<void>> secondTask;
        std::shared_ptr<SyncEngine> secondEngine;
        while (!outcome.done) {
            if (!test::waitUntil([&] { return outcome.done || proxy_.isPaused(); }, kGuard)) {
                problem(QStringLiteral("device %1: a sync run did not end").arg(device.index));
                engine->lock();
                proxy_.resume();
                test::waitUntil([&] { return outcome.done; }, kGuard);
                break;
            }
            if (outcome.done)
                break;
            trace(QStringLiteral(" paused"));
            const int what = ops_.below(10);
            if (what == 0) {
                // Killed while the request is on its way: the server may
                // still act on it.
                trace(QStringLiteral(" device %1 killed during a request").arg(device.index));
                device.fs->killNow();
            } else if (what == 1 && !device.dead()) {
                trace(QStringLiteral(" device %1 locked and unlocked, a second run").arg(device.index));
                reopen(device);
                secondEngine = device.engine;
                second.emplace();
                secondTask.emplace(runSync(secondEngine, &*second));
            } else {
                // Edits while the run waits for the server, mostly on the
                // syncing device.
                const int n = 1 + ops_.below(3);
                for (int i = 0; i < n; ++i) {
                    Draw d = draw();
                    Device &target = d.device < 2 ? device : *devices_[d.pick % kDevices];
                    if (target.dead() || d.op >= 61)
                        continue;
                    ++report_.operations;
                    local(target, d);
                    if (target.dead() && &target != &device)
                        restart(target);
                }
            }
            if (device.dead())
                engine->lock(); // a killed process sends nothing more
            proxy_.resume();
        }
        proxy_.cancelPause();
        if (second)
            await(device, secondEngine, *second);
        afterRun();

        bool killed = device.dead();
        if (outcome.summary)
            trace(QStringLiteral(" sync device %1 done: pulled %2 pushed %3 copies %4 rejected %5")
                      .arg(device.index)
                      .arg(outcome.summary->pulled)
                      .arg(outcome.summary->pushed)
                      .arg(outcome.summary->conflictCopies.size())
                      .arg(outcome.summary->rejected.size()));
        else
            trace(QStringLiteral(" sync device %1 failed").arg(device.index));
        killed = ended(device, outcome, engine->isLocked()) || killed;
        if (second)
            killed = ended(device, *second, secondEngine->isLocked()) || killed;
        if (killed) {
            restart(device);
            return std::nullopt;
        }
        sweep(device);
        // The run of the engine the vault has now is the one whose outcome
        // the application takes.
        const std::optional<SyncEngine::RunSummary> &current = second ? second->summary : outcome.summary;
        if (current) {
            // As the application does after a run.
            device.vault->noteRefusedServerVersions(current->refusedServerItems);
            device.vault->reload();
            relist(device);
            if (!device.signedOut && faultsOn_)
                followUp(device);
        }
        if (second)
            return std::nullopt; // another run follows
        return outcome.summary;
    }

    // ---- The end --------------------------------------------------------------

    void settle()
    {
        faultsOn_ = false;
        proxy_.cancelPause();
        proxy_.releaseDelayed(static_cast<int>(kGuard.count()));
        proxy_.reopen();
        for (auto &device : devices_)
            device->fs->disarm();
        for (const auto &companion : companions_)
            companion->settle();
        // Until a whole round moves nothing.
        for (int round = 0; round < 12; ++round) {
            bool moved = false;
            for (auto &device : devices_) {
                const auto summary = sync(*device, 0);
                if (!summary)
                    moved = true;
                else if (summary->pulled > 0 || summary->pushed > 0 || !summary->conflictCopies.empty())
                    moved = true;
                if (device->store->dirtyCount() > 0)
                    moved = true;
            }
            if (!moved)
                return;
        }
        problem(QStringLiteral("the devices did not settle in 12 rounds"));
    }

    // The items that are not deleted for good, by lowercased id: kind,
    // trashed, opened content.
    using Holdings = std::map<QString, std::tuple<QString, bool, QByteArray>>;

    Holdings holdings(const std::vector<StoredItem> &items, QHash<QString, QByteArray> *payloads) const
    {
        Holdings out;
        for (const StoredItem &item : items) {
            if (item.payload.isEmpty())
                continue;
            QByteArray plain;
            try {
                plain = unseal(item.payload, dek_, itemAssociatedData(item.id, item.kind));
            } catch (const std::exception &) {
                plain = QByteArrayLiteral("<does not open>");
            }
            out[lower(item.id)] = { item.kind, item.deleted, plain };
            if (payloads)
                payloads->insert(lower(item.id), item.payload);
        }
        return out;
    }

    std::vector<StoredItem> serverItems()
    {
        QNetworkAccessManager network;
        const test::IssuedSession session = server_.issueSession(kEmail);
        auto sessions = std::make_shared<InMemorySessionStore>(
            AuthSession { QString::fromStdString(session.accessToken), QString::fromStdString(session.refreshToken),
                session.expiresIn, { QString::fromStdString(session.userId), QString::fromStdString(session.email) } });
        auto client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server_.baseURL())), &network, sessions);
        std::vector<StoredItem> items;
        qint64 cursor = 0;
        for (;;) {
            const PullResponse page = test::awaitTask(client->pull(cursor, 500));
            for (const RemoteItem &remote : page.items) {
                items.push_back(
                    StoredItem { remote.id, remote.kind, remote.payload, remote.deleted, remote.rev, false });
                cursor = std::max(cursor, remote.seq);
            }
            if (!page.hasMore || page.items.empty())
                break;
        }
        client->retire();
        return items;
    }

    void judge()
    {
        QHash<QString, QByteArray> payloads;
        const Holdings server = holdings(serverItems(), &payloads);
        QSet<QString> differing;
        for (const auto &device : devices_) {
            const Holdings mine = holdings(device->store->file.items.toVector(), nullptr);
            for (const auto &[id, held] : mine)
                if (!server.count(id) || server.at(id) != held)
                    differing.insert(id);
            for (const auto &[id, held] : server)
                if (!mine.count(id))
                    differing.insert(id);
        }
        report_.diverged = static_cast<int>(differing.size());
        for (const auto &companion : companions_)
            companion->judge(report_);
        for (const QString &id : differing)
            problem(QStringLiteral("diverged: %1").arg(id));

        // Every saved edit's text is in an item or a copy, unless a
        // deletion for good saw it.
        QSet<QString> found;
        for (const auto &[id, held] : server) {
            const auto &[kind, deleted, plain] = held;
            if (kind == kinds::note) {
                if (const auto note = NotePayload::decode(plain))
                    for (const QString &t : tokensOf(note->body))
                        found.insert(t);
            } else if (const auto entry = PasswordPayload::decode(plain)) {
                for (const QString &t : tokensOf(entry->notes))
                    found.insert(t);
            }
        }
        for (auto it = savedTokens_.constBegin(); it != savedTokens_.constEnd(); ++it) {
            if (found.contains(it.key()) || seenByPurge_.contains(it.key()))
                continue;
            ++report_.lost;
            problem(QStringLiteral("lost: %1 (%2)").arg(it.key(), it.value()));
        }

        // An item deleted for good is back only with a change its deleter
        // never saw.
        for (const Purge &purge : purges_) {
            const auto payload = payloads.constFind(purge.id);
            if (payload == payloads.constEnd())
                continue;
            const auto version = versions_.constFind(*payload);
            if (version == versions_.constEnd()) {
                problem(QStringLiteral("%1 is back with a version nobody made").arg(purge.id));
                continue;
            }
            if (within(*version, purge.history)) {
                ++report_.resurrected;
                problem(QStringLiteral("resurrected: %1").arg(purge.what));
            }
        }
    }

    Options options_;
    Report report_;
    Random ops_;
    Random faultRandom_; // the proxy's thread only
    Random downRandom_;
    Random lieRandom_; // the server's threads only
    std::atomic<bool> faultsOn_ { true };
    int downFor_ = -1;
    QTemporaryDir root_;
    TestServer server_;
    FaultProxy proxy_;
    SymmetricKey dek_;
    QString wrappedDek_;
    std::vector<test::IssuedSession> sessions_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::unique_ptr<Surroundings> surroundings_;
    std::vector<std::unique_ptr<Companion>> companions_;

    int events_ = 0;
    QHash<QByteArray, History> versions_; // by sealed payload
    std::map<std::pair<QString, qint64>, std::vector<History>> tombstones_; // by id and server revision
    std::map<std::pair<int, QString>, History> localTombstones_; // by device and id
    std::vector<Purge> purges_;
    QHash<QString, QString> savedTokens_; // token: what made it
    QSet<QString> seenByPurge_;
};

} // namespace

Report run(const Options &options)
{
    Soak soak(options);
    return soak.run();
}

} // namespace pellum::soak
