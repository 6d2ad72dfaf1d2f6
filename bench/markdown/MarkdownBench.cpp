// Block and inline parsing of large mixed notes against cmark on the same
// text, and a render-cache hit on an unchanged text.

#include "BenchSupport.h"

#include "markdown/InlineParser.h"
#include "markdown/MDBlock.h"
#include "markdown/MarkdownRenderCache.h"

#include <QCoreApplication>
#include <QString>

#include <cmark.h>

namespace {

// A note of every block kind with inline Markdown and Turkish text, repeated
// up to the size wanted (in UTF-8 bytes, about).
QString mixedNote(qsizetype bytes)
{
    const QString unit = QString::fromUtf8(
        "# Haftalık plan\n"
        "\n"
        "Bugün **önemli** bir toplantı var; *gündem* şöyle: `sprint-12` ve [takvim](https://example.com/cal?id=3).\n"
        "Ayrıca ekibe şu notu ilet: çalışma saatleri __esnek__, ama snake_case_names değişmedi.\n"
        "\n"
        "## Görevler\n"
        "- [ ] Sunumu hazırla ve **gözden geçir**\n"
        "- [x] Bütçe tablosunu gönder\n"
        "* [ ] Müşteriye e-posta: <mailto:ayse@example.com>\n"
        "\n"
        "### Notlar\n"
        "- Birinci madde, *vurgulu* kısım\n"
        "- İkinci madde \\*kaçışlı\\* yıldız\n"
        "1. Ölçüm: 3.5 kg\n"
        "2. Link: [doküman](https://example.org/a_(b)_c)\n"
        "\n"
        "> Alıntı: \"Ne ekersen onu biçersin.\" — **atasözü**\n"
        "\n"
        "```\n"
        "func hesapla(x: Int) -> Int {\n"
        "    return x * 2 // *yorum*\n"
        "}\n"
        "```\n"
        "\n"
        "---\n"
        "\n"
        "Son paragraf: ğüşıöç ĞÜŞİÖÇ, emoji 👩‍💻 ve 🇹🇷 bayrağı; [yarım link](https://x.org "
        "ve "
        "devamı.\n"
        "\n");
    const qsizetype unitBytes = unit.toUtf8().size();
    return unit.repeated(std::max<qsizetype>(1, bytes / unitBytes));
}

std::size_t parseOurs(const QString &text)
{
    const auto blocks = pellum::parseMarkdownBlocks(text);
    std::size_t nodes = 0;
    for (const auto &block : blocks) {
        if (block.kind == pellum::MDBlock::Kind::Code || block.kind == pellum::MDBlock::Kind::Divider)
            continue;
        pellum::InlineParser parser(block.text);
        nodes += static_cast<std::size_t>(parser.parse(0, parser.size(), 0).size());
    }
    return nodes + static_cast<std::size_t>(blocks.size());
}

void parseCmark(const QByteArray &utf8)
{
    cmark_node *doc = cmark_parse_document(utf8.constData(), static_cast<size_t>(utf8.size()), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(doc);
    cmark_node_free(doc);
}

const QString &note1()
{
    static const QString t = mixedNote(1 << 20);
    return t;
}
const QString &note10()
{
    static const QString t = mixedNote(10 << 20);
    return t;
}

void BM_Ours1MB(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseOurs(note1()));
}
void BM_Cmark1MB(benchmark::State &state)
{
    const QByteArray utf8 = note1().toUtf8();
    for (auto _ : state)
        parseCmark(utf8);
}
void BM_Ours10MB(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseOurs(note10()));
}
void BM_Cmark10MB(benchmark::State &state)
{
    const QByteArray utf8 = note10().toUtf8();
    for (auto _ : state)
        parseCmark(utf8);
}
void BM_RenderCacheHit1MB(benchmark::State &state)
{
    pellum::MarkdownRenderCache cache;
    cache.blocks(note1());
    // The same text as a separate copy, as the owner hands it over again.
    const QString again(note1().constData(), note1().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.blocks(again).size());
}

BENCHMARK(BM_Ours1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cmark1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cmark10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RenderCacheHit1MB)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto results = pellum::bench::runAll(argc, argv);
    pellum::bench::printRatio("markdown-parse-1mb", results["BM_Ours1MB"], results["BM_Cmark1MB"]);
    pellum::bench::printRatio(
        "markdown-parse-10mb", results["BM_Ours10MB/iterations:5"], results["BM_Cmark10MB/iterations:5"]);
    pellum::bench::printMs("render-cache-hit-1mb", results["BM_RenderCacheHit1MB"]);
    return pellum::bench::finish();
}
