#include "platform/UserDefaults.h"

#include "platform/FileCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum::platform {

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->isDouble())
        return std::nullopt;
    // toInteger gives its fallback for anything that is not a whole number
    // in range; two different fallbacks tell that case apart.
    const qint64 a = stored->toInteger(0);
    const qint64 b = stored->toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->isBool())
        return std::nullopt;
    return stored->toBool();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->isString())
        return std::nullopt;
    return stored->toString();
}

// ---------------------------------------------------------------------------

std::optional<QJsonValue> InMemoryUserDefaults::value(const QString &key) const
{
    const auto found = values_.constFind(key);
    if (found == values_.constEnd())
        return std::nullopt;
    return *found;
}

void InMemoryUserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    values_.insert(key, value);
}

void InMemoryUserDefaults::remove(const QString &key)
{
    values_.remove(key);
}

// ---------------------------------------------------------------------------

namespace {

// Creates the folder and every missing parent, each private to the user
// (0700); folders that already exist keep their mode.
bool makePrivateFolders(const QString &folder)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(folder));
    qsizetype pos = native.startsWith('/') ? 1 : 0;
    for (;;) {
        const qsizetype slash = native.indexOf('/', pos);
        const QByteArray part = slash < 0 ? native : native.left(slash);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0700) != 0) {
            struct stat st { };
            if (errno != EEXIST || ::stat(part.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                return false;
        }
        if (slash < 0)
            return true;
        pos = slash + 1;
    }
}

// Replaces the file whole in its private folder, so that a reader sees the
// old or the new file whole.
bool writeDefaultsFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!makePrivateFolders(folder))
        return false;
    return !platform::replaceFile(QFile::encodeName(folder + u'/' + info.fileName()), bytes);
}

} // namespace

// The store's writer: one thread, started with the first write, that
// writes the newest state it was given. A state given while another still
// waits takes its place; the write in flight is never cut short.
class FileUserDefaults::Writer {
public:
    explicit Writer(QString path)
        : path_(std::move(path))
    {
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    ~Writer()
    {
        wait();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void queue(QByteArray bytes)
    {
        QByteArray replaced;
        {
            std::lock_guard lock(mutex_);
            // The older state goes outside the lock.
            if (next_)
                replaced = std::move(*next_);
            next_ = std::move(bytes);
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }

    // Returns once nothing waits or is written; whether the last write
    // reached the disk.
    bool wait()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !next_ && !busy_; });
        return lastWriteSucceeded_;
    }

    // Whether the last write that ended reached the disk.
    bool lastWriteSucceeded() const
    {
        std::lock_guard lock(mutex_);
        return lastWriteSucceeded_;
    }

    int writesDone() const
    {
        std::lock_guard lock(mutex_);
        return writesDone_;
    }

    // Held, it keeps the writer from starting its next write (tests).
    std::mutex &gate() { return gate_; }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return next_ || stopping_; });
            if (!next_)
                return; // stopping, with nothing left to write
            const QByteArray bytes = std::move(*next_);
            next_.reset();
            busy_ = true;
            lock.unlock();
            bool written = false;
            {
                std::lock_guard held(gate_);
                written = writeDefaultsFile(path_, bytes);
            }
            lock.lock();
            busy_ = false;
            lastWriteSucceeded_ = written;
            ++writesDone_;
            if (!next_)
                idle_.notify_all();
        }
    }

    const QString path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<QByteArray> next_;
    bool busy_ = false;
    bool stopping_ = false;
    bool lastWriteSucceeded_ = true;
    int writesDone_ = 0;
    std::mutex gate_;
    std::thread thread_;
};

FileUserDefaults::FileUserDefaults(QString path)
    : path_(std::move(path))
    , writer_(std::make_unique<Writer>(path_))
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isObject())
        values_ = document.object();
}

// The writer's destructor writes what is pending.
FileUserDefaults::~FileUserDefaults() = default;

std::optional<QJsonValue> FileUserDefaults::value(const QString &key) const
{
    const auto found = values_.constFind(key);
    if (found == values_.constEnd())
        return std::nullopt;
    return *found;
}

void FileUserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    // The same value again is written only after a failed write: the disk
    // may take it now.
    const auto found = values_.constFind(key);
    if (found != values_.constEnd() && *found == value && writer_->lastWriteSucceeded())
        return;
    values_.insert(key, value);
    write();
}

void FileUserDefaults::remove(const QString &key)
{
    if (!values_.contains(key))
        return;
    values_.remove(key);
    write();
}

bool FileUserDefaults::flush()
{
    return writer_->wait();
}

bool FileUserDefaults::lastWriteSucceeded() const
{
    return writer_->lastWriteSucceeded();
}

int FileUserDefaults::writesDone() const
{
    return writer_->writesDone();
}

std::unique_lock<std::mutex> FileUserDefaults::holdWrites()
{
    return std::unique_lock(writer_->gate());
}

void FileUserDefaults::write()
{
    writer_->queue(QJsonDocument(values_).toJson(QJsonDocument::Indented));
}

QString FileUserDefaults::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Pellum/defaults.json");
}

} // namespace pellum::platform
