// Block and inline parsing of large mixed notes against cmark on the same
// text, and a render-cache hit on an unchanged text. Before the figures, both
// parses of each note are rendered to one small HTML form of what both
// dialects read alike (headings, paragraphs, list items, quotes, code
// blocks, dividers; strong, emphasis, code spans and links inside them) and
// compared: the program fails when they differ. Left out on both sides:
// task items (the note dialect reads them, CommonMark has none) and blocks
// with a double underscore (strong emphasis in CommonMark, plain underscores
// around emphasis in the note dialect).

#include "BenchSupport.h"

#include "markdown/InlineParser.h"
#include "markdown/MDBlock.h"
#include "markdown/MarkdownRenderCache.h"

#include <QCoreApplication>
#include <QString>

#include <cmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A note of every block kind with inline Markdown and Turkish text, repeated
// up to the size wanted (in UTF-8 bytes, about).
QString mixedNote(qsizetype bytes)
{
    // The pieces exercise different paths: the paragraph with a double underscore is skipped by
    // the comparison, the three task lines are dropped from both sides, and the last link never
    // closes its parenthesis, so it must come out as plain text.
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
    // Measured in UTF-8, since Turkish letters and emoji take more bytes than QString units.
    const qsizetype unitBytes = unit.toUtf8().size();
    // Whole copies only, rounded down, and at least one: a 1000-byte unit would be repeated 1048
    // times for 1 MiB.
    return unit.repeated(std::max<qsizetype>(1, bytes / unitBytes));
}

// Does both phases, blocks and then inlines, because cmark's single call does both. The returned
// sum of blocks and top-level inline nodes only gives the caller a result to keep alive.
std::size_t parseOurs(const QString &text)
{
    const auto blocks = pellum::parseMarkdownBlocks(text);
    std::size_t nodes = 0;
    for (const auto &block : blocks) {
        // Code is literal and a divider has no text, so neither has inlines to parse.
        if (block.kind == pellum::MDBlock::Kind::Code || block.kind == pellum::MDBlock::Kind::Divider)
            continue;
        pellum::InlineParser parser(block.text);
        nodes += static_cast<std::size_t>(parser.parse(0, parser.size(), 0).size());
    }
    return nodes + static_cast<std::size_t>(blocks.size());
}

// Freeing the tree belongs to the timed work, as the destruction of our blocks and nodes does in
// parseOurs.
void parseCmark(const QByteArray &utf8)
{
    cmark_node *doc = cmark_parse_document(utf8.constData(), static_cast<size_t>(utf8.size()), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(doc);
    cmark_node_free(doc);
}

// The common HTML form: one string a block, inline text escaped, a soft
// line break as "\n".
void escapeInto(std::string &out, const std::string &text)
{
    // Going byte by byte is right for UTF-8: these three characters are ASCII and never occur
    // inside a multi-byte sequence. Quotes stay as they are on both sides, so the comparison is
    // unaffected.
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

std::string headingTag(int level)
{
    std::string tag(1, 'h');
    // The clamp keeps the level to one digit: 0 gives h1 and 9 gives h6.
    tag += static_cast<char>('0' + std::clamp(level, 1, 6));
    return tag;
}

// Recurses into bold, italic and link children; text and code are leaves. The tags must stay
// identical to those of renderCmarkInline, since the results are compared as strings.
void renderOursInline(std::string &out, const QList<pellum::MDInline> &nodes)
{
    using Kind = pellum::MDInline::Kind;
    for (const auto &node : nodes) {
        switch (node.kind) {
        case Kind::Text:
            escapeInto(out, node.text.toStdString());
            break;
        case Kind::Code:
            out += "<code>";
            escapeInto(out, node.text.toStdString());
            out += "</code>";
            break;
        case Kind::Bold:
        case Kind::Italic: {
            const char *tag = node.kind == Kind::Bold ? "strong" : "em";
            out += std::string("<") + tag + ">";
            renderOursInline(out, node.children);
            out += std::string("</") + tag + ">";
            break;
        }
        case Kind::Link:
            out += "<a href=\"";
            escapeInto(out, node.url.toStdString());
            out += "\">";
            renderOursInline(out, node.children);
            out += "</a>";
            break;
        }
    }
}

// A block of ours, its HTML empty when it is one the two dialects read
// differently.
std::vector<std::string> renderOurs(const QString &text)
{
    using Kind = pellum::MDBlock::Kind;
    std::vector<std::string> out;
    for (const auto &block : pellum::parseMarkdownBlocks(text)) {
        std::string html;
        // The empty string holds the block's place, so that later indexes still line up with
        // cmark's list; sameAnswers skips it. Code is exempt because underscores are literal
        // there.
        if (block.text.contains(QLatin1String("__")) && block.kind != Kind::Code) {
            out.emplace_back();
            continue;
        }
        const auto inlines = [&html, &block](const char *tag) {
            pellum::InlineParser parser(block.text);
            html = std::string("<") + tag + ">";
            renderOursInline(html, parser.parse(0, parser.size(), 0));
            html += std::string("</") + tag + ">";
        };
        switch (block.kind) {
        case Kind::Heading:
            // The temporary tag string lives until the end of this statement, so the pointer is
            // valid throughout the call.
            inlines(headingTag(static_cast<int>(block.level)).c_str());
            break;
        case Kind::Paragraph:
            inlines("p");
            break;
        case Kind::Bullet:
        case Kind::Numbered:
            inlines("li");
            break;
        case Kind::Quote:
            inlines("blockquote");
            break;
        case Kind::Code:
            html = "<pre>";
            escapeInto(html, block.text.toStdString());
            html += "</pre>";
            break;
        case Kind::Divider:
            html = "<hr>";
            break;
        case Kind::Task:
            // Moves on to the next block without adding an entry. renderCmarkBlocks drops its task
            // items too, so both lists close up alike.
            continue;
        }
        out.push_back(std::move(html));
    }
    return out;
}

// Copies the text, so the result outlives the tree. A null literal becomes an empty string, as
// std::string must not be built from null.
std::string literal(cmark_node *node)
{
    const char *text = cmark_node_get_literal(node);
    return text ? text : "";
}

void renderCmarkInline(std::string &out, cmark_node *parent)
{
    for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
            // cmark may split one run of text over several nodes, for instance around an escaped
            // star; appending them in turn hides the split.
            escapeInto(out, literal(node));
            break;
        case CMARK_NODE_SOFTBREAK:
        // A hard break gets the same newline as a soft one, as the common form has only one
        // spelling.
        case CMARK_NODE_LINEBREAK:
            out += '\n';
            break;
        case CMARK_NODE_CODE:
            out += "<code>";
            escapeInto(out, literal(node));
            out += "</code>";
            break;
        case CMARK_NODE_STRONG:
        case CMARK_NODE_EMPH: {
            const char *tag = cmark_node_get_type(node) == CMARK_NODE_STRONG ? "strong" : "em";
            out += std::string("<") + tag + ">";
            renderCmarkInline(out, node);
            out += std::string("</") + tag + ">";
            break;
        }
        case CMARK_NODE_LINK:
            out += "<a href=\"";
            escapeInto(out, cmark_node_get_url(node) ? cmark_node_get_url(node) : "");
            out += "\">";
            renderCmarkInline(out, node);
            out += "</a>";
            break;
        // Escaping turns every "<" of the text into "&lt;", so our side can never produce this
        // marker and a compared block that holds it is reported as different.
        default:
            // Raw HTML and images: the note dialect has neither.
            out += "<?>";
            break;
        }
    }
}

// A list item's paragraph that starts with a task box.
bool isTask(const std::string &html)
{
    // rfind with position 0 tests only the start. "<li>[ ] Sunumu" matches, while "<p>[ ] Sunumu"
    // does not, so a paragraph outside a list is kept.
    return html.rfind("<li>[ ]", 0) == 0 || html.rfind("<li>[x]", 0) == 0 || html.rfind("<li>[X]", 0) == 0;
}

// Flattens cmark's tree into the flat, ordered list that renderOurs gives. Lists and quotes add no
// entry themselves; they pass down the tag their paragraphs should carry, and the innermost
// container wins, so a paragraph of a list inside a quote becomes "li".
void renderCmarkBlocks(std::vector<std::string> &out, cmark_node *parent, const char *paragraphTag)
{
    for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
        std::string html;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_HEADING: {
            const std::string tag = headingTag(cmark_node_get_heading_level(node));
            html = "<" + tag + ">";
            renderCmarkInline(html, node);
            html += "</" + tag + ">";
            break;
        }
        case CMARK_NODE_PARAGRAPH:
            html = std::string("<") + paragraphTag + ">";
            renderCmarkInline(html, node);
            html += std::string("</") + paragraphTag + ">";
            // Tested on the finished HTML, because the box may be spread over several text nodes.
            if (isTask(html))
                continue;
            break;
        case CMARK_NODE_LIST:
            // Steps over the item nodes and renders their children; an item passed to the switch
            // itself would fall to the default and give the marker.
            for (cmark_node *item = cmark_node_first_child(node); item; item = cmark_node_next(item))
                renderCmarkBlocks(out, item, "li");
            continue;
        case CMARK_NODE_BLOCK_QUOTE:
            renderCmarkBlocks(out, node, "blockquote");
            continue;
        case CMARK_NODE_CODE_BLOCK: {
            // The note dialect keeps no final line end in a code block.
            std::string code = literal(node);
            // Removes one line end at most: "a\n\n" keeps its first.
            if (!code.empty() && code.back() == '\n')
                code.pop_back();
            html = "<pre>";
            escapeInto(html, code);
            html += "</pre>";
            break;
        }
        case CMARK_NODE_THEMATIC_BREAK:
            html = "<hr>";
            break;
        // A block kind without a counterpart in the common form, such as raw HTML, shows up as a
        // difference instead of vanishing.
        default:
            html = "<?>";
            break;
        }
        out.push_back(std::move(html));
    }
}

std::vector<std::string> renderCmark(const QByteArray &utf8)
{
    cmark_node *doc = cmark_parse_document(utf8.constData(), static_cast<size_t>(utf8.size()), CMARK_OPT_DEFAULT);
    std::vector<std::string> out;
    renderCmarkBlocks(out, doc, "p");
    // The strings own their text, so nothing returned points into the freed tree.
    cmark_node_free(doc);
    return out;
}

// Both parses of the note rendered and compared block by block; the first
// difference is reported.
bool sameAnswers(const char *figure, const QString &text)
{
    const std::vector<std::string> ours = renderOurs(text);
    const std::vector<std::string> theirs = renderCmark(text.toUtf8());
    // Bounds the loop by the shorter list. Differing lengths are reported only afterwards, because
    // the first block that differs tells more than two counts.
    const std::size_t n = std::min(ours.size(), theirs.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A block the dialects read differently; cmark has its own entry at this index, so only
        // the comparison is skipped.
        if (ours[i].empty())
            continue;
        ++compared;
        if (ours[i] != theirs[i]) {
            pellum::bench::fail(std::string(figure) + ": block " + std::to_string(i) + " differs from cmark's:\n  ours:  "
                + ours[i] + "\n  cmark: " + theirs[i]);
            return false;
        }
    }
    if (ours.size() != theirs.size()) {
        pellum::bench::fail(std::string(figure) + ": " + std::to_string(ours.size()) + " blocks, cmark "
            + std::to_string(theirs.size()));
        return false;
    }
    // As cmark reads it, one copy of the mixed note gives 12 blocks once its tasks are dropped,
    // and 11 of them are compared.
    std::fprintf(stderr, "%s: %zu of %zu blocks compared, all as cmark reads them\n", figure, compared, ours.size());
    return true;
}

const QString &note1()
{
    // Built on first use and then kept. sameAnswers calls this before the benchmarks run, so the
    // calls inside the timed loops only fetch the finished text.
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
    // Converted before the loop, so that cmark is timed on parsing alone.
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
    // Fills the cache before timing starts, so the loop measures lookups and not the first parse.
    cache.blocks(note1());
    // The same text as a separate copy, as the owner hands it over again.
    const QString again(note1().constData(), note1().size());
    // The copy has a buffer of its own, so a hit cannot be recognised by the data pointer alone.
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.blocks(again).size());
}

BENCHMARK(BM_Ours1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cmark1MB)->Unit(benchmark::kMillisecond);
// The fixed count becomes part of the name, as "/iterations:5", and main looks the result up under
// it.
BENCHMARK(BM_Ours10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cmark10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RenderCacheHit1MB)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Stops at the first note that differs and prints no figures, since times of parsers that
    // disagree would not be comparable.
    if (!sameAnswers("markdown-parse-1mb", note1()) || !sameAnswers("markdown-parse-10mb", note10()))
        return pellum::bench::finish();
    auto results = pellum::bench::runAll(argc, argv);
    pellum::bench::printRatio("markdown-parse-1mb", results["BM_Ours1MB"], results["BM_Cmark1MB"]);
    pellum::bench::printRatio(
        "markdown-parse-10mb", results["BM_Ours10MB/iterations:5"], results["BM_Cmark10MB/iterations:5"]);
    pellum::bench::printMs("render-cache-hit-1mb", results["BM_RenderCacheHit1MB"]);
    return pellum::bench::finish();
}
