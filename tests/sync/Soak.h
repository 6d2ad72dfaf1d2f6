#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pellum::test {
class FaultProxy;
class TestServer;
} // namespace pellum::test

namespace pellum::soak {

// The server the devices meet.
enum class ServerMode {
    standard, // says "alreadyAccepted" when a push was taken before
    withoutAlreadyAccepted, // keeps no history: copies of our own version are allowed, and counted
    // also lies about pushes: conflicts with earlier authentic versions,
    // deletions, "alreadyAccepted" for what it never took, conflicts at
    // the very revision pushed on, and "ok" at a revision below it
    hostile,
};

struct Report;

// What a soak of another part of sync that runs beside this one may use:
// the server (through the proxy, whose faults cover its routes too), the
// soak's seeded numbers and its problem and trace lines. Valid from
// `start` to `judge`.
struct Surroundings {
    test::TestServer &server;
    test::FaultProxy &proxy;
    std::function<std::uint64_t()> random; // from the soak's seed
    std::function<void(const QString &)> problem; // fails the run
    std::function<void(const QString &)> trace;
};

// A soak that runs in the same loop as the devices: started once, given a
// step now and then (faults on), then settled (faults off) and judged.
// Every problem it reports fails the run.
class Companion {
public:
    virtual ~Companion() = default;
    virtual void start(Surroundings &) { }
    virtual void step() { }
    virtual void settle() { }
    virtual void judge(Report &) { }
};

// A seeded soak of sync: three devices of one account, each with its own
// vault file, Vault, LocalStore, SyncEngine and REST client, against the
// loopback test server behind a fault-injecting proxy. The devices create,
// edit, trash, restore and purge notes and passwords, sync (with edits while
// a run waits for the server, and a second run of the same vault started
// after a lock and unlock while the first still waits), and are killed at
// crash points of their vault file's saves and at any request of a run, and
// started again from what the disk held. Access tokens live a few seconds,
// so the refresh and its lost answers are part of it; a device signed out
// signs in again and keeps what it holds. At the end, with the faults off,
// the devices sync until nothing moves and the outcome is judged.
//
// The same seed gives the same sequence of operations and faults; only the
// client's time-out, which a held answer outlasts, and the tokens' lifetime
// run on the clock.
struct Options {
    std::uint64_t seed = 1;
    int operations = 0; // 0: no limit
    double seconds = 0; // 0: no limit; the run ends at whichever limit comes first
    ServerMode server = ServerMode::standard;
    std::function<void(const QString &)> log; // each problem as it is found; may be empty
    std::function<void(const QString &)> trace; // every step, for finding a fault; may be empty
    // Soaks run beside this one (sharing, for one), made at the start.
    std::vector<std::function<std::unique_ptr<Companion>()>> companions;
};

struct Report {
    int operations = 0; // draws: changes, syncs, kills armed, and those that found nothing to do
    int edits = 0; // changes the devices saved (made, edited, trashed, restored, deleted for good)
    int acknowledged = 0; // pushes the server answered "ok" (or as our own write)
    int faults = 0; // network faults and kills
    int kills = 0;
    int signIns = 0; // devices signed out (a lost refresh answer) that signed in again
    int lies = 0; // answers of a hostile server that were not true
    int refusals = 0; // pushes refused and server versions refused over local ones
    // Conflict copies of a version the server already held all of, allowed
    // where the server does not say "alreadyAccepted" or lies, and with
    // every server where its version was a deletion (which never shows what
    // it was made on, so the local text is kept whatever the server says).
    int ownVersionCopies = 0;
    // Edits a device saved whose text is in no item and no conflict copy,
    // and that no deletion for good saw.
    int lost = 0;
    // Conflict copies without a concurrent change behind them: the other
    // side held everything the copy holds, or the copy held everything the
    // other side does.
    int spuriousCopies = 0;
    // Items deleted for good that are back although nobody changed them
    // without having seen the deletion's version.
    int resurrected = 0;
    // Items on which the devices and the server disagree at the end.
    int diverged = 0;
    QStringList problems; // one line each, for the report; every one fails the run

    bool clean() const
    {
        return lost == 0 && spuriousCopies == 0 && resurrected == 0 && diverged == 0 && problems.isEmpty();
    }
    // "ops N", "edits N", … one line each.
    QString summary() const;
};

Report run(const Options &options);

} // namespace pellum::soak
