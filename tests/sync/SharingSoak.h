#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace pellum::soak {

// A seeded soak of note sharing: two accounts, each a device with its own
// vault file, Vault, REST client and share manager, against the loopback
// test server. The owner shares notes with the member; both edit them, the
// member leaves and is invited again, the owner ends shares, and the server
// now and then fails a push, loses its answer after taking it, drips the
// share list or loses the answer to a creation. At the end, with the
// faults off, both devices refresh until no held save is left, and the
// outcome is judged.
struct SharingOptions {
    std::uint64_t seed = 1;
    int operations = 0; // 0: no limit
    double seconds = 0; // 0: no limit; the run ends at whichever limit comes first
    std::function<void(const QString &)> log; // each problem as it is found; may be empty
};

struct SharingReport {
    int operations = 0;
    int created = 0; // shares made
    int edits = 0; // saves handed to a share manager
    int acknowledged = 0; // of them, answered saved or copied
    int faults = 0;
    int ended = 0;
    int left = 0;
    int rejoined = 0;
    // Edits whose text is in no share and no note of either device.
    int lost = 0;
    // Notes that are a shared note and a vault note of the owner at once,
    // or a share still listed for a member who left it.
    int doubled = 0;
    // Saves still held, or shares the devices and the server disagree on,
    // after the settling rounds.
    int unsettled = 0;
    QStringList problems; // one line each

    bool clean() const { return lost == 0 && doubled == 0 && unsettled == 0 && problems.isEmpty(); }
    // "sharing-ops N", … one line each.
    QString summary() const;
};

SharingReport runSharing(const SharingOptions &options);

} // namespace pellum::soak
