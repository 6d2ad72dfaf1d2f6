#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace pellum::soak {

// A seeded soak of sync: three devices of one account, each with its own
// vault file, Vault, LocalStore, SyncEngine and REST client, against the
// loopback test server behind a fault-injecting proxy. The devices create,
// edit, trash, restore and purge notes and passwords, sync (with edits while
// a run waits for the server), and are killed at crash points of their vault
// file's saves and started again from what the disk held. At the end, with
// the faults off, the devices sync until nothing moves and the outcome is
// judged.
//
// The same seed gives the same sequence of operations and faults; only the
// client's time-out, which a held answer outlasts, runs on the clock.
struct Options {
    std::uint64_t seed = 1;
    int operations = 0; // 0: no limit
    double seconds = 0; // 0: no limit; the run ends at whichever limit comes first
    std::function<void(const QString &)> log; // each problem as it is found; may be empty
    std::function<void(const QString &)> trace; // every step, for finding a fault; may be empty
};

struct Report {
    int operations = 0;
    int faults = 0; // network faults and kills
    int kills = 0;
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
    QStringList problems; // one line each, for the report

    bool clean() const { return lost == 0 && spuriousCopies == 0 && resurrected == 0 && diverged == 0; }
    // "ops N", "faults N", … one line each.
    QString summary() const;
};

Report run(const Options &options);

} // namespace pellum::soak
