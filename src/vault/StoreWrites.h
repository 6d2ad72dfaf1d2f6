#pragma once

// What became of the writes of the vault file, as the GUI thread sees it.
// Every write the store asks for takes the next number; the writer thread's
// answers arrive here in the order the writes ran. A write that is on disk
// covers every write asked for before it (each one writes the whole
// document), so "written" is one number. `changed` fires when the number
// written or the failure changes. GUI thread only.

#include "vault/SaveFailure.h"

#include <QObject>

#include <optional>

namespace pellum {

class LocalStore;

class StoreWrites : public QObject {
    Q_OBJECT

public:
    // The number of the last write asked for; 0 before the first.
    quint64 asked() const { return asked_; }
    // The number of the newest write that is on disk.
    quint64 written() const { return written_; }
    // Why the newest write that ran failed; none once a later one is on
    // disk, or after a reset.
    const std::optional<SaveFailure> &failure() const { return failure_; }
    // The write of that number, or a later one, is on disk.
    bool hasWritten(quint64 number) const { return written_ >= number; }

Q_SIGNALS:
    void changed();

private:
    friend class LocalStore;

    quint64 nextNumber() { return ++asked_; }
    // A write ran: on disk (no failure) or not.
    void answered(quint64 number, const std::optional<SaveFailure> &failure);
    // Nothing is left to write: the document and the file are gone. The
    // answers of writes asked for before still on their way are dropped.
    void cleared();

    quint64 asked_ = 0;
    quint64 written_ = 0;
    quint64 cleared_ = 0;
    std::optional<SaveFailure> failure_;
};

} // namespace pellum
