#pragma once

// The vault-file writes behind one editor's saves. A delayed save writes the
// file in the background; every save takes a ticket, and a background
// write's answer counts only for the latest one. When a write fails, the
// vault holds edits its file lacks: they stay unwritten, and so count as
// changes, until a later save puts them in the vault again.

#include "vault/Vault.h"

#include <QtGlobal>

namespace pellum {

class NoteFileWrites {
public:
    // A save begins: its ticket.
    quint64 nextTicket() { return ++ticket_; }
    // The save's file write runs on in the background.
    void startedInBackground() { running_ = true; }
    // The vault holds the edits now; only its file may still wait.
    void heldByVault() { unwritten_ = false; }
    bool unwritten() const { return unwritten_; }

    // Waits for a background write still running.
    void finish(Vault *vault)
    {
        if (!running_ || !vault)
            return;
        running_ = false;
        if (!vault->finishWrites())
            unwritten_ = true;
    }

    // A background write answered: false when a later save answers for it.
    bool answered(quint64 ticket, bool ok)
    {
        if (ticket != ticket_)
            return false;
        running_ = false;
        if (!ok)
            unwritten_ = true;
        return true;
    }

private:
    quint64 ticket_ = 0;
    bool running_ = false;
    bool unwritten_ = false;
};

} // namespace pellum
