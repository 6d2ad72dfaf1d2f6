#pragma once

#include <QByteArray>
#include <QString>

namespace pellum {

namespace kinds {
inline const QString note = QStringLiteral("note");
inline const QString password = QStringLiteral("password");
inline const QString setting = QStringLiteral("setting");
} // namespace kinds

// One sealed item of the vault file.
struct StoredItem {
    QString id; // exactly as last written; compared in lowercase
    QString kind; // "note", "password" or "setting"
    QByteArray payload; // sealed text (ASCII); empty for a deletion tombstone
    bool deleted = false;
    qint64 rev = 0; // 0: never accepted by the server
    bool dirty = false;

    friend bool operator==(const StoredItem &, const StoredItem &) = default;
};

} // namespace pellum
