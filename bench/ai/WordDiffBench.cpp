// The word diff of the polish dialog:
//   ratio word-diff-20k   two 20 000-word notes with 2 % of the words
//                         changed, read from files and compared, against
//                         git's word diff of the same two files in the same
//                         run (interleaved rounds, ratio of medians), git's
//                         start-up (the same diff of two empty files, timed
//                         in turn with it) taken off; both edit scripts
//                         compared word by word
//   ms word-diff-limit    two unrelated 50 000-word notes: the search runs to
//                         its 2 000-edit limit and gives up

#include "BenchSupport.h"

#include "platform/Allocator.h"

#include "ai/WordDiff.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <vector>

using namespace pellum;

namespace {

QString word(std::mt19937 &random)
{
    static const char *const syllables[] = { "ka", "le", "mi", "so", "tu", "ra", "ne", "dı", "gü", "çe", "şa", "ol",
        "ar", "in", "ber", "dan", "lık", "ler", "yor", "muş" };
    std::uniform_int_distribution<int> count(1, 4);
    std::uniform_int_distribution<int> pick(0, int(std::size(syllables)) - 1);
    QString out;
    for (int i = count(random); i > 0; --i)
        out += QString::fromUtf8(syllables[pick(random)]);
    if (std::uniform_int_distribution<int>(0, 9)(random) == 0)
        out += QLatin1Char(',');
    return out;
}

QStringList words(int count, unsigned seed)
{
    std::mt19937 random(seed);
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << word(random);
    return out;
}

// Twelve words a line.
QString text(const QStringList &list)
{
    QString out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        out += list[i];
        out += (i % 12 == 11) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return out;
}

bool write(const QString &path, const QString &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content.toUtf8()) >= 0;
}

QString read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

int main(int, char **)
{
    // The allocator as the application runs it.
    platform::tuneAllocator();
    // As with a vault open.
    platform::retainFreedMemory();
    QTemporaryDir dir;
    if (!dir.isValid()) {
        bench::fail("no temporary folder");
        return bench::finish();
    }

    // 20 000 words, every 50th replaced.
    const QStringList original = words(20000, 1);
    QStringList changed = original;
    std::mt19937 random(2);
    for (qsizetype i = 25; i < changed.size(); i += 50)
        changed[i] = word(random) + QStringLiteral("x");
    const QString oldPath = dir.filePath(QStringLiteral("old.md"));
    const QString newPath = dir.filePath(QStringLiteral("new.md"));
    if (!write(oldPath, text(original)) || !write(newPath, text(changed))) {
        bench::fail("cannot write the notes");
        return bench::finish();
    }
    std::size_t changedParts = 0;
    std::vector<DiffPart> lastParts;
    const auto ours = [&] {
        return bench::wallMs([&] {
            lastParts = wordDiff(read(oldPath), read(newPath));
            changedParts = lastParts.size();
            return lastParts.size() > 2;
        });
    };
    const std::string gitDiff = "git diff --no-index --no-color --word-diff=porcelain ";
    // git exits with 1 when the files differ.
    const std::string git = gitDiff + "'" + oldPath.toStdString() + "' '" + newPath.toStdString() + "'";
    // git's start-up: the same command on two empty files (which agree).
    const QString emptyPath = dir.filePath(QStringLiteral("empty.md"));
    if (!write(emptyPath, QString())) {
        bench::fail("cannot write the notes");
        return bench::finish();
    }
    const std::string idle = gitDiff + "'" + emptyPath.toStdString() + "' '" + emptyPath.toStdString() + "' >/dev/null";

    // Both edit scripts: the words deleted and the words added, in order.
    // git groups neighbouring changed words into one line, ours into one
    // part: both are compared word by word.
    std::string gitOutput;
    if (bench::timeCommand(git + "; test $? -eq 1", &gitOutput) < 0) {
        bench::fail("word-diff-20k: git diff failed");
        return bench::finish();
    }
    QStringList gitDeleted;
    QStringList gitAdded;
    bool inHunk = false;
    for (const QString &line : QString::fromStdString(gitOutput).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("@@"))) {
            inHunk = true;
            continue;
        }
        if (!inHunk || line.isEmpty())
            continue;
        if (line[0] == QLatin1Char('-'))
            gitDeleted << line.mid(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else if (line[0] == QLatin1Char('+'))
            gitAdded << line.mid(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    const auto sameScript = [&] {
        QStringList deleted;
        QStringList added;
        for (const DiffPart &part : lastParts) {
            if (part.kind == DiffPart::Kind::del)
                deleted << part.text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            else if (part.kind == DiffPart::Kind::add)
                added << part.text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        if (deleted != gitDeleted || added != gitAdded) {
            bench::fail("word-diff-20k: the edit scripts differ (ours " + std::to_string(deleted.size()) + " deleted, "
                + std::to_string(added.size()) + " added words; git " + std::to_string(gitDeleted.size())
                + " deleted, " + std::to_string(gitAdded.size()) + " added)");
            return false;
        }
        return true;
    };
    if (ours() < 0 || !sameScript())
        return bench::finish();

    // git's own work (about 3 ms) is smaller than the scatter of one
    // start-up: a round runs the diff and the empty diff nine times each in
    // turn and keeps the fastest of each, which a load spike on one run does
    // not move. git's time is the median of the rounds' diffs less the
    // median of the rounds' start-ups.
    std::vector<double> startups;
    const auto baseline = [&] {
        double run = -1;
        double startup = -1;
        for (int i = 0; i < 9; ++i) {
            const double t = bench::timeCommand(git + " >/dev/null; test $? -eq 1");
            const double s = bench::timeCommand(idle);
            if (t < 0 || s < 0)
                return -1.0;
            run = run < 0 ? t : std::min(run, t);
            startup = startup < 0 ? s : std::min(startup, s);
        }
        startups.push_back(startup);
        return run;
    };
    bench::Interleaved run = bench::interleave("word-diff-20k", 15, ours, baseline);
    run.baseline = bench::lessStartup("word-diff-20k", run.baseline, bench::median(startups));
    if (!sameScript())
        return bench::finish();
    std::fprintf(stderr, "word-diff-20k: %zu parts, ours %.2f ms, git %.2f ms, %lld words changed alike\n",
        changedParts, run.ours, run.baseline, static_cast<long long>(gitDeleted.size()));
    bench::printRatio("word-diff-20k", run);

    // Unrelated texts: the search stops at the limit.
    const QString a = text(words(50000, 3));
    const QString b = text(words(50000, 4));
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        times.push_back(bench::wallMs([&] { return wordDiff(a, b).size() >= 2; }));
        if (times.back() < 0) {
            bench::fail("word-diff-limit failed");
            return bench::finish();
        }
    }
    bench::printMs("word-diff-limit", bench::median(times));
    return bench::finish();
}
