#pragma once

// The vault-file writes behind one editor's saves. Every save hands the
// edits to the vault, which writes the file in the background; every save
// takes a ticket, and a background write's answer counts only for the
// latest one. When a write fails, the vault still holds the edits and its
// store writes them again until one lands: they count as unwritten (and so
// as changes) until a write of the store that came after them is on disk.

#include "vault/StoreWrites.h"
#include "vault/Vault.h"

#include <QtGlobal>

namespace pellum {

class NoteFileWrites {
public:
    // A save begins: its ticket.
    quint64 nextTicket() { return ++ticket_; }
    // The save's file write runs on in the background, as the store's
    // write of that number (or a later one that takes its place).
    void startedInBackground(quint64 storeWrite)
    {
        running_ = true;
        storeWrite_ = storeWrite;
    }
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

    // The store's writes moved on: true when edits that were unwritten are
    // on disk now (the store wrote them again).
    bool landed(const StoreWrites &writes)
    {
        if (!unwritten_ || running_ || !writes.hasWritten(storeWrite_))
            return false;
        unwritten_ = false;
        return true;
    }

private:
    quint64 ticket_ = 0;
    quint64 storeWrite_ = 0;
    bool running_ = false;
    bool unwritten_ = false;
};

} // namespace pellum
