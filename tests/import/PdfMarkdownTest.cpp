#include "import/PdfMarkdown.h"

#include <gtest/gtest.h>

#include <QStringList>

// Failure messages show texts, not code units.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace pellum;

namespace {

constexpr double pageWidth = 595;
constexpr double pageHeight = 842;

PdfLine line(const QString &text, double size, double x, double top, bool bold = false)
{
    PdfLine l;
    l.text = text;
    l.size = size;
    l.x = x;
    l.top = top;
    l.bold = bold;
    return l;
}

PdfLine body(const QString &text, double top, double x = 72)
{
    return line(text, 10.5, x, top);
}

// A line joined from pieces drawn side by side: each piece's text and left
// edge, its right edge 30 points further (or at the next piece).
PdfLine pieces(std::vector<std::pair<QString, double>> cells, double top)
{
    QStringList texts;
    PdfLine l = body(QString(), top, cells.front().second);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        texts << cells[i].first;
        const double right = i + 1 < cells.size() ? std::min(cells[i].second + 30, cells[i + 1].second - 1) : cells[i].second + 30;
        l.cells.push_back(PdfCell { cells[i].first, cells[i].second, right });
    }
    l.text = texts.join(QLatin1Char(' '));
    return l;
}

// A line drawn as pieces of words: each word's text and left edge, six
// points wide per letter. A line of one piece has no cells.
PdfLine drawn(const std::vector<std::vector<std::pair<QString, double>>> &pieces, double top)
{
    PdfLine l = body(QString(), top, pieces.front().front().second);
    QStringList texts;
    for (const auto &piece : pieces) {
        QStringList words;
        for (const auto &[text, left] : piece) {
            l.words.push_back(PdfCell { text, left, left + 6 * double(text.size()) });
            words << text;
        }
        texts << words.join(QLatin1Char(' '));
        if (pieces.size() > 1)
            l.cells.push_back(PdfCell { texts.back(), piece.front().second, l.words.back().right });
    }
    l.text = texts.join(QLatin1Char(' '));
    return l;
}

PdfPage page(std::vector<PdfLine> lines)
{
    return PdfPage { pageWidth, pageHeight, std::move(lines) };
}

QString markdownOf(const std::vector<PdfPage> &pages)
{
    return PdfMarkdown::build(pages, QStringLiteral("dosya")).markdown;
}

const QString longBody = QStringLiteral("Bu sayfanın gövde metni yeterince uzun bir satırdır");

} // namespace

TEST(PdfMarkdownPieces, PageNumbers)
{
    for (const char *yes : { "12", "Sayfa 3", "page 3 / 10", "– 7 –", "3-10", "PAGE 4", "- 2 -", "Sayfa 3/10" })
        EXPECT_TRUE(PdfMarkdown::isPageNumber(QString::fromUtf8(yes))) << yes;
    for (const char *no : { "Page 3 of 10", "iv", "12345", "Sayfa", "", "3 /", "1/12345", "3 / 4 / 5", "sayfa3" })
        EXPECT_FALSE(PdfMarkdown::isPageNumber(QString::fromUtf8(no))) << no;
}

TEST(PdfMarkdownPieces, ListMarkers)
{
    struct Case {
        const char *text;
        const char *marker; // nullptr: no marker
        const char *rest;
    };
    const Case cases[] = {
        { "• Süt", "- ", "Süt" },
        { "*  iki boşluk", "- ", "iki boşluk" },
        { "☐ görev", "- [ ] ", "görev" },
        { "□görev", "- [ ] ", "görev" },
        { "- ☑ bitti", "- [x] ", "bitti" },
        { "✔ tamam", "- [x] ", "tamam" },
        { "3) üç", "3. ", "üç" },
        { "12. madde", "12. ", "madde" },
        { "1. Giriş", "1. ", "Giriş" },
        // The bullets office programs write: LibreOffice's own, and the
        // Symbol and Wingdings ones in the private use area.
        { "● bir", "- ", "bir" },
        { "➢ iki", "- ", "iki" },
        { "✗ üç", "- ", "üç" },
        { "\uF0B7 Symbol", "- ", "Symbol" },
        { "\uF02D İç madde", "- ", "İç madde" },
        { "\uF0A7 kare", "- ", "kare" },
        { "\uF0D8 ok", "- ", "ok" },
        { "\uF0FC onay", "- ", "onay" },
        { "\uF06F kutu", "- [ ] ", "kutu" },
        { "\uF0FE dolu kutu", "- [x] ", "dolu kutu" },
        { "\uF02Dbitişik", nullptr, nullptr },
        { "\uF041 A", nullptr, nullptr },
        { "•Süt", nullptr, nullptr },
        { "- ", nullptr, nullptr },
        { "☐", nullptr, nullptr },
        { "1.5 kg", nullptr, nullptr },
        { "2024. yılı", nullptr, nullptr },
        { "7.", nullptr, nullptr },
        { "", nullptr, nullptr },
    };
    for (const Case &c : cases) {
        const auto got = PdfMarkdown::listMarker(QString::fromUtf8(c.text));
        if (!c.marker) {
            EXPECT_FALSE(got.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(got->marker, QString::fromUtf8(c.marker)) << c.text;
        EXPECT_EQ(got->rest, QString::fromUtf8(c.rest)) << c.text;
    }
}

TEST(PdfMarkdownPieces, JoinsHyphenatedWordsOnlyBeforeALowercaseLetter)
{
    const char *cases[][3] = {
        { "kelime-", "ler", "kelimeler" },
        { "Ankara-", "İstanbul", "Ankara- İstanbul" },
        { "2-", "3", "2- 3" },
        { "a–", "b", "a– b" },
        { "-", "x", "- x" },
        { "bir", "iki", "bir iki" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PdfMarkdown::joinLines(QString::fromUtf8(c[0]), QString::fromUtf8(c[1])), QString::fromUtf8(c[2]));
}

TEST(PdfMarkdownPieces, SizesAndKeys)
{
    EXPECT_EQ(PdfMarkdown::roundedSize(14.24), 14.0);
    EXPECT_EQ(PdfMarkdown::roundedSize(14.25), 14.5);
    EXPECT_EQ(PdfMarkdown::roundedSize(14.75), 15.0);
    EXPECT_EQ(PdfMarkdown::marginKey(QStringLiteral("Rapor 2024")), QStringLiteral("Rapor ####"));
    EXPECT_EQ(PdfMarkdown::marginKey(QStringLiteral("Sayfa ٣")), QStringLiteral("Sayfa #"));
}

TEST(PdfReadableScore, CountsLettersAndNumbersOfCleanedLines)
{
    EXPECT_EQ(
        readableScore({ line(QStringLiteral("• — … · !!"), 10, 0, 0), line(QStringLiteral("   "), 10, 0, 20) }), 0);
    EXPECT_EQ(readableScore({ line(QStringLiteral("Page 1"), 10, 0, 0) }), 5);
    EXPECT_EQ(readableScore({ line(QStringLiteral("\uFB01le"), 10, 0, 0) }), 4);
    EXPECT_EQ(readableScore({}), 0);
}

TEST(PdfMarkdownBuild, RunningHeadersGoWhenTheyRepeatOnEnoughPages)
{
    const auto document = [](int pagesWithHeader) {
        std::vector<PdfPage> pages;
        for (int p = 0; p < 5; ++p) {
            std::vector<PdfLine> lines;
            if (p < pagesWithHeader)
                lines.push_back(body(QStringLiteral("Rapor 202%1").arg(p), 30));
            lines.push_back(body(QStringLiteral("Gövde %1.").arg(p), 300));
            pages.push_back(page(lines));
        }
        return markdownOf(pages);
    };
    EXPECT_FALSE(document(3).contains(QStringLiteral("Rapor")));
    EXPECT_EQ(document(2).count(QStringLiteral("Rapor")), 2);
}

TEST(PdfMarkdownBuild, FootersAndPageNumbersOfShortDocuments)
{
    const PdfLine footer = body(QStringLiteral("Gizli belge"), 800);
    const PdfLine number = body(QStringLiteral("3"), 810);
    // Two pages: a footer on both goes.
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("Bir."), 300), footer }),
                  page({ body(QStringLiteral("İki."), 300), footer }) }),
        QStringLiteral("Bir.\n\nİki."));
    // One page: only the page number goes.
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("Bir."), 300), footer, number }) }),
        QStringLiteral("Bir.\n\nGizli belge"));
    // The same number in the middle of a page is text.
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("Bir."), 300), body(QStringLiteral("3"), 400) }) }),
        QStringLiteral("Bir.\n\n3"));
}

TEST(PdfMarkdownBuild, HeadingsBySizeAgainstTheBodySize)
{
    std::vector<PdfLine> lines {
        line(QStringLiteral("On iki"), 12, 72, 450),
        body(longBody, 500),
        line(QStringLiteral("On iki buçuk"), 12.5, 72, 550),
        body(longBody, 600),
    };
    EXPECT_EQ(markdownOf({ page(lines) }),
        QStringLiteral("On iki\n\n") + longBody + QStringLiteral("\n\n# On iki buçuk\n\n") + longBody);
}

TEST(PdfMarkdownBuild, HeadingLevelsFollowDistinctSizes)
{
    // Below the middle of the first page, so none becomes the title.
    std::vector<PdfLine> lines {
        line(QStringLiteral("Yirmi dört"), 24, 72, 430),
        body(longBody, 470),
        line(QStringLiteral("On sekiz"), 18, 72, 500),
        body(longBody, 530),
        line(QStringLiteral("On dört"), 14, 72, 560),
        body(longBody, 590),
        line(QStringLiteral("On üç"), 13, 72, 620),
        body(longBody, 650),
    };
    const auto result = PdfMarkdown::build({ page(lines) }, QStringLiteral("dosya"));
    EXPECT_EQ(result.title, QStringLiteral("dosya"));
    const QStringList blocks = result.markdown.split(QStringLiteral("\n\n"));
    ASSERT_EQ(blocks.size(), 8);
    EXPECT_EQ(blocks[0], QStringLiteral("# Yirmi dört"));
    EXPECT_EQ(blocks[2], QStringLiteral("## On sekiz"));
    EXPECT_EQ(blocks[4], QStringLiteral("### On dört"));
    EXPECT_EQ(blocks[6], QStringLiteral("### On üç"));
}

TEST(PdfMarkdownBuild, HeadingLinesCloseTogetherFormOneHeading)
{
    std::vector<PdfLine> lines {
        line(QStringLiteral("Uzun bir"), 24, 72, 430),
        line(QStringLiteral("başlık"), 24, 72, 460),
        body(longBody, 520),
    };
    EXPECT_EQ(markdownOf({ page(lines) }), QStringLiteral("# Uzun bir başlık\n\n") + longBody);
}

TEST(PdfMarkdownBuild, ParagraphsAcrossPagesAndHyphens)
{
    const auto twoPages = [](const QString &endOfFirst, double nextX) {
        return markdownOf({ page({ body(QStringLiteral("Birinci sayfa"), 700), body(endOfFirst, 714) }),
            page({ body(QStringLiteral("ler burada sürer."), 100, nextX) }) });
    };
    EXPECT_EQ(twoPages(QStringLiteral("kelime-"), 72), QStringLiteral("Birinci sayfa kelimeler burada sürer."));
    EXPECT_EQ(twoPages(QStringLiteral("bitti."), 72), QStringLiteral("Birinci sayfa bitti.\n\nler burada sürer."));
    // More than one font size to the right: a new paragraph.
    EXPECT_EQ(twoPages(QStringLiteral("kelime-"), 84), QStringLiteral("Birinci sayfa kelime-\n\nler burada sürer."));
}

TEST(PdfMarkdownBuild, ASizeChangeStartsANewParagraph)
{
    std::vector<PdfLine> lines { body(longBody, 300), line(QStringLiteral("küçük not"), 9, 72, 312) };
    EXPECT_EQ(markdownOf({ page(lines) }), longBody + QStringLiteral("\n\nküçük not"));
}

TEST(PdfMarkdownBuild, ListItemsAndTheirContinuations)
{
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("• Süt"), 300), body(QStringLiteral("ve ekmek"), 313, 80) }) }),
        QStringLiteral("- Süt ve ekmek"));
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("• Süt"), 300), body(QStringLiteral("ve ekmek"), 313, 72) }) }),
        QStringLiteral("- Süt\n\nve ekmek"));
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("• Süt"), 300), body(QStringLiteral("☐ Yumurta"), 313),
                  body(QStringLiteral("Sonra."), 340) }) }),
        QStringLiteral("- Süt\n- [ ] Yumurta\n\nSonra."));
    // A number marker always starts an item, also in a paragraph and at a large size.
    EXPECT_EQ(markdownOf({ page({ body(longBody, 500), body(QStringLiteral("2. ikinci"), 512),
                  line(QStringLiteral("1. Giriş"), 20, 72, 540) }) }),
        longBody + QStringLiteral("\n\n2. ikinci\n1. Giriş"));
}

// A list whose markers stand apart from their text: a line further right
// than the marker but left of the item's text (an indented quote) is no
// part of the item; one under the text is.
TEST(PdfMarkdownBuild, ItemsWithMarkersApartTakeOnlyLinesUnderTheirText)
{
    const QString bullet(QChar(0xF0B7));
    const QString dash(QChar(0xF02D));
    EXPECT_EQ(markdownOf({ page({ pieces({ { bullet, 72 }, { QStringLiteral("Madde iki"), 90 } }, 300),
                  pieces({ { dash, 90 }, { QStringLiteral("İç madde"), 108 } }, 313),
                  body(QStringLiteral("Alıntı: kalite bir rastlantı değildir."), 326, 100) }) }),
        QStringLiteral("- Madde iki\n- İç madde\n\nAlıntı: kalite bir rastlantı değildir."));
    EXPECT_EQ(markdownOf({ page({ pieces({ { bullet, 72 }, { QStringLiteral("Uzun bir madde"), 90 } }, 300),
                  body(QStringLiteral("iki satıra sığar"), 313, 90) }) }),
        QStringLiteral("- Uzun bir madde iki satıra sığar"));
}

// Table rows close together stay rows: a Markdown table where the columns
// line up, a line of text where a row stands alone; the line after the
// table is a paragraph of its own. Lines of two columns that were not drawn
// as one row keep their paragraphs.
TEST(PdfMarkdownBuild, TableRowsStayRows)
{
    const auto row = [](const char *a, const char *b, const char *c, double top, double bx = 180) {
        return pieces({ { QString::fromUtf8(a), 72 }, { QString::fromUtf8(b), bx }, { QString::fromUtf8(c), 260 } }, top);
    };
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("Şube gelirleri:"), 280), row("Bölge", "Gelir (₺)", "Değişim", 293),
                  row("Kadıköy", "1.250.000", "+12%", 306, 170), row("Beşiktaş", "980.500", "a|b", 319, 176),
                  body(QStringLiteral("toplam = kadikoy + besiktas"), 332) }) }),
        QStringLiteral("Şube gelirleri:\n\n| Bölge | Gelir (₺) | Değişim |\n| --- | --- | --- |\n"
                       "| Kadıköy | 1.250.000 | +12% |\n| Beşiktaş | 980.500 | a\\|b |\n\n"
                       "toplam = kadikoy + besiktas"));
    // Rows whose cells do not stand above each other, and a row alone.
    EXPECT_EQ(markdownOf({ page({ row("Ad", "Soyad", "Yaş", 300), pieces({ { QStringLiteral("Not"), 400 },
                                                                        { QStringLiteral("yok"), 480 } }, 313),
                  body(QStringLiteral("Sonra gelen satır"), 326) }) }),
        QStringLiteral("Ad Soyad Yaş\n\nNot yok\n\nSonra gelen satır"));
    // Two columns: each column's lines come one after the other, never as
    // one row; the paragraphs stay whole.
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("Sol sütunun ilk"), 300), body(QStringLiteral("satırları burada"), 313),
                  body(QStringLiteral("Sağ sütunun ilk"), 300, 320), body(QStringLiteral("satırları orada"), 313, 320) }) }),
        QStringLiteral("Sol sütunun ilk satırları burada\n\nSağ sütunun ilk satırları orada"));
}

// Rows drawn in different pieces (all in one, two cells in one piece, a
// header centred over its columns) are rows of one table of the same
// columns: each word goes to the column it stands in, split where the
// columns' gaps lie, a space-wide gap never splitting a cell.
TEST(PdfMarkdownBuild, ATableHasTheSameColumnsInEveryRow)
{
    const auto q = [](const char *text) { return QString::fromUtf8(text); };
    EXPECT_EQ(markdownOf({ page({ body(q("Katılımcılar:"), 287),
                  drawn({ { { q("Ad"), 80 } }, { { q("Şehir"), 165 } }, { { q("Yaş"), 232 } } }, 300),
                  drawn({ { { q("Iğır"), 72 }, { q("Muğla"), 150 }, { q("41"), 232 } } }, 313),
                  drawn({ { { q("Çağla"), 72 }, { q("Ağrı"), 150 } }, { { q("27"), 232 } } }, 326),
                  drawn({ { { q("Ömer"), 72 }, { q("Faruk"), 99.5 }, { q("Kahramanmaraş"), 150 }, { q("35"), 232.5 } } },
                      339),
                  drawn({ { { q("Liste"), 72 }, { q("burada"), 105.5 }, { q("biter."), 145.5 } } }, 352) }) }),
        q("Katılımcılar:\n\n| Ad | Şehir | Yaş |\n| --- | --- | --- |\n| Iğır | Muğla | 41 |\n| Çağla | Ağrı | 27 |\n"
          "| Ömer Faruk | Kahramanmaraş | 35 |\n\nListe burada biter."));
    // A cell whose text runs on to the next line keeps it; the row stays one.
    EXPECT_EQ(markdownOf({ page({ drawn({ { { q("Ürün"), 72 } }, { { q("Adet"), 150 } } }, 300),
                  drawn({ { { q("Kağıt"), 72 } }, { { q("24"), 150 } } }, 313), drawn({ { { q("havlu"), 72 } } }, 326),
                  drawn({ { { q("Çay"), 72 } }, { { q("12"), 150 } } }, 339) }) }),
        q("| Ürün | Adet |\n| --- | --- |\n| Kağıt havlu | 24 |\n| Çay | 12 |"));
}

TEST(PdfMarkdownBuild, BoldSingleLinesBecomeHeadingsUnlessRecognised)
{
    std::vector<PdfLine> lines {
        body(longBody, 500),
        line(QStringLiteral("Giriş"), 10.5, 72, 540, true),
        body(longBody, 580),
        line(QStringLiteral("Not:"), 10.5, 72, 620, true),
        body(longBody, 660),
    };
    EXPECT_EQ(markdownOf({ page(lines) }),
        longBody + QStringLiteral("\n\n### Giriş\n\n") + longBody + QStringLiteral("\n\nNot:\n\n") + longBody);
    for (PdfLine &l : lines)
        l.ocr = true;
    lines.push_back(line(QStringLiteral("Büyük"), 30, 72, 700));
    lines.back().ocr = true;
    EXPECT_FALSE(markdownOf({ page(lines) }).contains(QLatin1Char('#')));
}

TEST(PdfMarkdownBuild, TheLargestUpperHeadingOfTheFirstPageIsTheTitle)
{
    std::vector<PdfLine> lines {
        line(QStringLiteral("Alt başlık"), 16, 72, 150),
        line(QStringLiteral("Rapor & [özet]"), 24, 72, 100),
        body(longBody, 200),
        line(QStringLiteral("Aşağıdaki daha büyük"), 30, 72, 600),
    };
    const auto result = PdfMarkdown::build({ page(lines) }, QStringLiteral("dosya"));
    EXPECT_EQ(result.title, QStringLiteral("Rapor & [özet]"));
    EXPECT_EQ(result.markdown,
        QStringLiteral("### Alt başlık\n\n") + longBody + QStringLiteral("\n\n# Aşağıdaki daha büyük"));
    EXPECT_EQ(
        PdfMarkdown::build({}, QStringLiteral("dosya")), (PdfMarkdown::Result { QStringLiteral("dosya"), QString() }));
}

TEST(PdfMarkdownBuild, TextIsEscapedWithLineStartRulesOnlyOutsideItems)
{
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("#etiket a*b"), 300) }) }), QStringLiteral("\\#etiket a\\*b"));
    EXPECT_EQ(markdownOf({ page({ body(QStringLiteral("• #x [y]"), 300) }) }), QStringLiteral("- #x \\[y\\]"));
}
