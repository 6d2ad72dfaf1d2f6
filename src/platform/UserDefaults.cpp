#include "platform/UserDefaults.h"

#include "platform/FileCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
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

FileUserDefaults::FileUserDefaults(QString path)
    : path_(std::move(path))
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isObject())
        values_ = document.object();
}

std::optional<QJsonValue> FileUserDefaults::value(const QString &key) const
{
    const auto found = values_.constFind(key);
    if (found == values_.constEnd())
        return std::nullopt;
    return *found;
}

void FileUserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    const auto found = values_.constFind(key);
    if (found != values_.constEnd() && *found == value && lastWriteSucceeded_)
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

void FileUserDefaults::write()
{
    lastWriteSucceeded_ = writeDefaultsFile(path_, QJsonDocument(values_).toJson(QJsonDocument::Indented));
}

QString FileUserDefaults::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Pellum/defaults.json");
}

} // namespace pellum::platform
