#pragma once

// What the tests of "no plain file on a disk" look at: the memory files this
// process holds, every file under a folder and which of them hold a given
// text, and an environment variable set for a test's life.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace pellum::test {

// The memory files this process holds open now, each by the path of its
// lowest descriptor ("/proc/self/fd/N"). A file open twice (its owner's
// descriptor and a reader's) counts once.
inline QStringList openMemoryFiles()
{
    QStringList open;
    std::set<ino_t> seen;
    const QString own = QStringLiteral("/proc/self/fd/");
    QStringList names = QDir(own).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    for (const QString &name : names) {
        const QString path = own + name;
        struct stat st {};
        if (!QFile::symLinkTarget(path).startsWith(QStringLiteral("/memfd:pellum"))
            || ::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (seen.insert(st.st_ino).second)
            open.append(path);
    }
    return open;
}

// The memory files this process holds that still hold bytes.
inline QStringList filledMemoryFiles()
{
    QStringList filled;
    for (const QString &path : openMemoryFiles()) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_size > 0)
            filled.append(path);
    }
    return filled;
}

// Every byte of the file at the path, a memory file's too.
inline QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Every file at any depth under the folder.
inline QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// The files under the folder whose bytes hold the text.
inline QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList holding;
    for (const QString &file : filesUnder(folder)) {
        if (contentsOf(file).contains(text))
            holding.append(file);
    }
    return holding;
}

// The variable set to the value for the test's life; none: unset.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const std::optional<QString> &value)
        : name_(name)
        , saved_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (saved_)
            qputenv(name_, *saved_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *name_;
    std::optional<QByteArray> saved_;
};

} // namespace pellum::test
