#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace pellum {
struct PlatformTestAccess;
} // namespace pellum

namespace pellum::platform {

// The user's small preferences (theme, auto-lock, flags), keyed by name.
// Values keep their JSON type, so a number stored by setInteger reads back
// as a number and a text as a text. Secrets never go here.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored value, or none when the key is absent.
    virtual std::optional<QJsonValue> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QJsonValue &value) = 0;
    virtual void remove(const QString &key) = 0;

    // Only a stored whole number (300 or 300.0) reads as an integer; a text
    // such as "300" does not.
    std::optional<qint64> integer(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<QString> string(const QString &key) const;

    void setInteger(const QString &key, qint64 value) { setValue(key, QJsonValue(value)); }
    void setBoolean(const QString &key, bool value) { setValue(key, QJsonValue(value)); }
    void setString(const QString &key, const QString &value) { setValue(key, QJsonValue(value)); }
};

class InMemoryUserDefaults final : public UserDefaults {
public:
    std::optional<QJsonValue> value(const QString &key) const override;
    void setValue(const QString &key, const QJsonValue &value) override;
    void remove(const QString &key) override;

private:
    QJsonObject values_;
};

// The defaults of the user, kept as one JSON object in a file that is
// replaced atomically (and synced) after every change. Reads and changes are
// answered from memory at once; the file is written by a thread of the
// store's own, one write at a time, and a write that has not started yet
// gives way to a newer state: a burst of changes costs one or two writes,
// never a wait on the disk in the caller's thread. A missing or unreadable
// file reads as empty. When the file cannot be written the change still
// holds for this run, and the next change writes everything again.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(QString path = defaultPath());
    FileUserDefaults(const FileUserDefaults &) = delete;
    FileUserDefaults &operator=(const FileUserDefaults &) = delete;
    // Writes what is still pending.
    ~FileUserDefaults() override;

    std::optional<QJsonValue> value(const QString &key) const override;
    void setValue(const QString &key, const QJsonValue &value) override;
    void remove(const QString &key) override;

    // Returns once every change made so far is in the file, or its write
    // has failed; false when the last write failed.
    bool flush();

    const QString &path() const { return path_; }

    // "Pellum/defaults.json" in the user's configuration folder.
    static QString defaultPath();

private:
    friend struct pellum::PlatformTestAccess;
    class Writer;

    void write();

    // For tests: whether the last write that ended reached the disk, how
    // many writes have ended, and the writer held before its next write
    // while the lock lives.
    bool lastWriteSucceeded() const;
    int writesDone() const;
    std::unique_lock<std::mutex> holdWrites();

    QString path_;
    QJsonObject values_;
    std::unique_ptr<Writer> writer_;
};

} // namespace pellum::platform
