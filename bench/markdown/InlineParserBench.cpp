// The inline parser on adversarial lines (openers that never close, links
// that waste their scanning budget, runs of delimiters) at 6 000 and 12 000
// characters: the time of each, so that a parser that is not linear on them
// shows as a doubled size taking far more than twice as long.

#include "BenchSupport.h"

#include "markdown/InlineParser.h"

#include <QCoreApplication>
#include <QString>

#include <string>

namespace {

struct Case {
    const char *name;
    const char16_t *unit;
};

constexpr Case kCases[] = {
    { "brackets", u"[" },
    { "open-links", u"[a](" },
    { "open-links-spaces", u"[a]( " },
    { "link-budget", u"[a](bbbbbbbbbbbbbbbb " },
    { "angled", u"[a](<bbbbbbbbbb " },
    { "stars", u"*" },
    { "star-words", u"*a " },
    { "double-stars", u"**a " },
    { "underscores", u"_a" },
    { "backticks", u"`" },
    { "backtick-pairs", u"a` *" },
    { "nested-openers", u"*_[" },
};

constexpr qsizetype kSmall = 6000;

void BM_Inline(benchmark::State &state, QString text)
{
    for (auto _ : state) {
        pellum::InlineParser parser(text);
        auto nodes = parser.parse(0, parser.size(), 0);
        benchmark::DoNotOptimize(nodes);
    }
}

std::string benchName(const Case &c, qsizetype size)
{
    return std::string("inline-") + c.name + "-" + std::to_string(size / 1000) + "k";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const Case &c : kCases) {
        const QString unit = QString::fromUtf16(c.unit);
        for (const qsizetype size : { kSmall, 2 * kSmall }) {
            benchmark::RegisterBenchmark(benchName(c, size).c_str(), BM_Inline, unit.repeated(size / unit.size()))
                ->Unit(benchmark::kMillisecond);
        }
    }
    auto results = pellum::bench::runAll(argc, argv);
    for (const Case &c : kCases) {
        for (const qsizetype size : { kSmall, 2 * kSmall }) {
            const std::string name = benchName(c, size);
            pellum::bench::printMs(name.c_str(), results[name]);
        }
    }
    return pellum::bench::finish();
}
