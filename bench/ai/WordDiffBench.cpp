// The word diff of the polish dialog:
//   ratio word-diff-20k   two 20 000-word notes with 2 % of the words
//                         changed, read from files and compared, against
//                         git's word diff of the same two files in the same
//                         run (interleaved rounds, ratio of medians), git's
//                         start-up (the same diff of two empty files) taken off
//   ms word-diff-limit    two unrelated 50 000-word notes: the search runs to
//                         its 2 000-edit limit and gives up

#include "BenchSupport.h"

#include "ai/WordDiff.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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
    const auto ours = [&] {
        return bench::wallMs([&] {
            const auto parts = wordDiff(read(oldPath), read(newPath));
            changedParts = parts.size();
            return parts.size() > 2;
        });
    };
    // git exits with 1 when the files differ.
    const std::string git = "git diff --no-index --no-color --word-diff=porcelain '" + oldPath.toStdString() + "' '"
        + newPath.toStdString() + "' >/dev/null; test $? -eq 1";
    // git's start-up: the same command on two empty files (which agree).
    const QString emptyPath = dir.filePath(QStringLiteral("empty.md"));
    if (!write(emptyPath, QString())) {
        bench::fail("cannot write the notes");
        return bench::finish();
    }
    const double startup = bench::startupMs("git diff --no-index --no-color --word-diff=porcelain '"
            + emptyPath.toStdString() + "' '" + emptyPath.toStdString() + "'",
        15);
    // git's own work (about 3 ms) is smaller than the scatter of one start-up:
    // a round takes the median of five runs, so one slow start-up does not
    // outweigh the work.
    const auto baseline = [&] {
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            const double t = bench::timeCommand(git);
            if (t < 0)
                return -1.0;
            runs.push_back(t);
        }
        return bench::lessStartup("word-diff-20k", bench::median(runs), startup);
    };
    const bench::Interleaved run = bench::interleave("word-diff-20k", 15, ours, baseline);
    std::fprintf(stderr, "word-diff-20k: %zu parts, ours %.2f ms, git %.2f ms\n", changedParts, run.ours, run.baseline);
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
