#include "import/DocxMarkdown.h"
#include "markdown/MDBlock.h"

#include "support/OfficeConversion.h"

#include <QFile>
#include <algorithm>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pellum;

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(PELLUM_TEST_DATA "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<MDBlock::Kind> kindsOf(const QString &markdown)
{
    std::vector<MDBlock::Kind> kinds;
    for (const MDBlock &block : parseMarkdownBlocks(markdown))
        kinds.push_back(block.kind);
    return kinds;
}

} // namespace

// meeting.docx was written by pandoc from meeting.md; reading it back must
// keep the blocks of the original note.
TEST(DocxRealDocument, PandocDocumentKeepsItsBlocks)
{
    const QByteArray bytes = fixture("meeting.docx");
    ASSERT_FALSE(bytes.isEmpty());
    auto zip = DocxMarkdown::open(bytes);
    const auto result = DocxMarkdown::convert(*zip, QStringLiteral("meeting"));
    EXPECT_EQ(result.title, u"Toplantı notları");
    EXPECT_EQ(result.body.toStdString(),
        "Giriş paragrafı **kalın** ve *eğik* sözcüklerle, bir [bağlantı](https://example.org/a) ile.\n\n"
        "## Gündem\n\n"
        "1. Birinci\n2. İkinci\n    - iç madde\n3. Üçüncü\n- [ ] yapılacak\n- [x] bitti\n\n"
        "> Bir alıntı.\n\n"
        "| Ad | Değer |\n| --- | --- |\n| a | 1 |");
    using Kind = MDBlock::Kind;
    const std::vector<Kind> kinds = kindsOf(result.body);
    const std::vector<Kind> listed(kinds.begin() + 1, kinds.begin() + 8);
    EXPECT_EQ(kinds.front(), Kind::Paragraph);
    EXPECT_EQ(listed, (std::vector<Kind>{Kind::Heading, Kind::Numbered, Kind::Numbered, Kind::Bullet, Kind::Numbered,
                          Kind::Task, Kind::Task}));
    EXPECT_EQ(kinds[8], Kind::Quote);
    EXPECT_TRUE(result.images.isEmpty());
}

// dipnot-libreoffice.docx and dipnot-pandoc.docx were written from
// dipnot.fodt and dipnot.md (data/make-fixtures.sh): a link with bold and
// italic words in its label is one link with the emphasis inside; the
// footnotes (and LibreOffice's endnote) follow the text under a divider,
// numbered in the order of their markers, each marker where its note stood;
// the notes' own links are named by the notes' relationships.
TEST(DocxRealDocument, FootnotesAndLinksWithEmphasisFromLibreOfficeAndPandoc)
{
    const QString link = QStringLiteral("Burada [bu **kalın** ve *eğik* bağlantı](https://example.org/yol) var.\n\n");
    const QString notes = QStringLiteral("---\n\n\\[1\\] Kaynak: **Çağdaş** yayınları, 2024.\n\n"
                                         "\\[2\\] Ayrıntı [burada](https://example.org/kaynak).");
    const struct {
        const char *file;
        QString title;
        QString body;
    } cases[] = {
        { "dipnot-libreoffice.docx", QStringLiteral("dipnot"),
            link + QStringLiteral("İlk iddia\\[1\\] ve ikinci iddia\\[2\\] metinde.\n\nSon söz\\[3\\].\n\n") + notes
                + QStringLiteral("\n\n\\[3\\] Sonnot metni.") },
        { "dipnot-pandoc.docx", QStringLiteral("Dipnotlu not"),
            link + QStringLiteral("İlk iddia\\[1\\] ve ikinci iddia\\[2\\] ~~eski~~ metinde.\n\n") + notes },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = fixture(c.file);
        ASSERT_FALSE(bytes.isEmpty());
        auto zip = DocxMarkdown::open(bytes);
        const auto result = DocxMarkdown::convert(*zip, QStringLiteral("dipnot"));
        EXPECT_EQ(result.title, c.title);
        EXPECT_EQ(result.body.toStdString(), c.body.toStdString());
        const QList<MDBlock> blocks = parseMarkdownBlocks(result.body);
        const auto divider = std::find_if(
            blocks.begin(), blocks.end(), [](const MDBlock &b) { return b.kind == MDBlock::Kind::Divider; });
        ASSERT_NE(divider, blocks.end());
        EXPECT_EQ(std::next(divider)->kind, MDBlock::Kind::Paragraph);
    }
}

// A note's Markdown that pandoc writes as Word here and now: read back, it
// is the same Markdown, its quote, code, code spans and nested items
// included.
TEST(DocxRealDocument, PandocWordReadsBackAsItsMarkdown)
{
    const QString body = QStringLiteral(
        "Giriş `ls -la` ile, **kalın** ve *eğik*.\n\n"
        "1. Birinci\n2. İkinci\n    - iç madde\n        - daha içte\n3. Üçüncü\n\n"
        "> Bir alıntı.\n\n"
        "```\nint main() {\n    return 0;\n}\n```\n\n"
        "Son.");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile source(dir.filePath(QStringLiteral("not.md")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write((QStringLiteral("# Toplantı\n\n") + body + QLatin1Char('\n')).toUtf8());
    source.close();
    const QString out = dir.filePath(QStringLiteral("not.docx"));
    const test::ToolRun run = test::runTool(QStringLiteral("pandoc"),
        { QStringLiteral("-f"), QStringLiteral("markdown"), source.fileName(), QStringLiteral("-o"), out },
        QStringLiteral("pandoc"));
    ASSERT_TRUE(run.ok()) << run.error.toStdString();
    QFile word(out);
    ASSERT_TRUE(word.open(QIODevice::ReadOnly));
    auto zip = DocxMarkdown::open(word.readAll());
    const auto result = DocxMarkdown::convert(*zip, QStringLiteral("not"));
    EXPECT_EQ(result.title, u"Toplantı");
    EXPECT_EQ(result.body.toStdString(), body.toStdString());
}
