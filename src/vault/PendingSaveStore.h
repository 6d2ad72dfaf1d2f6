#pragma once

#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"
#include "vault/StoredItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace pellum {

// A password save left by another process: the entry's id, its new content
// and the content the writer started from, both sealed with the data key
// and the item associated data of (id, "password").
struct PendingSave {
    qint64 version = 1;
    QString id;
    QString payload;
    std::optional<QString> base; // absent for a new entry

    // Requires "version", "id" and "payload"; "base" may be missing or null.
    static std::optional<PendingSave> decode(QByteArrayView bytes);
    QByteArray encode() const;

    friend bool operator==(const PendingSave &, const PendingSave &) = default;
};

// The folder of pending saves shared with another process. A waiting save
// is "<name>.pending"; while it is merged it is "<name>.taken". Without a
// folder every operation finds nothing.
class PendingSaveStore {
public:
    // Removes the stale temporaries of atomic writes left in the folder.
    explicit PendingSaveStore(std::optional<QString> directory = std::nullopt);

    struct Taken {
        QString url;
        std::optional<PendingSave> save; // none when reading or decoding failed
    };

    const std::optional<QString> &directory() const { return directory_; }

    // Deletes every pending and taken file; failures are ignored.
    void removeAll() const;
    // Leftover taken files first, then every pending file that could be
    // renamed to its taken name (a pending file whose taken name exists
    // waits for the next merge), each read and decoded.
    std::vector<Taken> takeAll() const;
    // Puts a taken file back under its pending name, or deletes it when a
    // newer save of that name is waiting. Failures are ignored.
    void restore(const QString &url) const;
    // Deletes a merged file; failures are ignored.
    void remove(const QString &url) const;

private:
    friend struct VaultTestAccess;

    // The files with this extension, by name in ascending order.
    std::vector<QString> files(const QString &extension) const;

    std::optional<QString> directory_;
};

// What the merge does with one pending save.
struct PendingSaveDecision {
    enum class Kind { write, copy, nothing, unreadable };
    Kind kind = Kind::nothing;
    PasswordPayload content; // write and copy only

    friend bool operator==(const PendingSaveDecision &a, const PendingSaveDecision &b)
    {
        if (a.kind != b.kind)
            return false;
        return (a.kind != Kind::write && a.kind != Kind::copy) || a.content == b.content;
    }
};

// Decides one save against the local item stored under its lowercased id.
PendingSaveDecision decidePendingSave(
    const std::optional<StoredItem> &local, const PendingSave &save, const SymmetricKey &dataKey);

} // namespace pellum
