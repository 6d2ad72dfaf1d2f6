/*
 * Feeds raw bytes to parseCSVData and compares whole tables of records with the expected UTF-16
 * text. One table covers line ends, quotes, empty lines and byte-order marks, the other how
 * malformed UTF-8 becomes U+FFFD. The reader is lenient: an unclosed quote runs to the end of the
 * input, and rows may differ in length.
 */
#include "passwordio/CSVReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pellum;

namespace {

using Rows = std::vector<std::vector<std::u16string>>;

// Copies the records into standard containers, so a whole result can be compared with ==.
Rows asRows(const std::vector<CSVRecord> &records)
{
    Rows rows;
    for (const CSVRecord &record : records) {
        std::vector<std::u16string> row;
        for (const QString &field : record)
            row.push_back(field.toStdU16String());
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

// An empty line gives no record, nor does a line with just an empty quoted field; a single comma
// or space is enough for one.
TEST(CSVReader, RecordsTable)
{
    struct Case {
        std::string bytes;
        Rows rows;
    };
    const Case cases[] = {
        { "", {} },
        { "\xEF\xBB\xBF", {} },
        { "a,b", { { u"a", u"b" } } },
        { "a,b\n", { { u"a", u"b" } } },
        { "a,\n", { { u"a", u"" } } },
        { ",\n", { { u"", u"" } } },
        { "a\r\nb\rc\nd", { { u"a" }, { u"b" }, { u"c" }, { u"d" } } },
        { "\n\na\n\n\nb\n\n", { { u"a" }, { u"b" } } },
        { "   \n", { { u"   " } } },
        { "\"x\"\"y\",z", { { u"x\"y", u"z" } } },
        { "\"a\r\nb\",c\r\nd", { { u"a\r\nb", u"c" }, { u"d" } } },
        { "\"abc\"def", { { u"abcdef" } } },
        { "ab\"c,d\"e", { { u"abc,de" } } },
        { "\"o,f\nn", { { u"o,f\nn" } } },
        { "\"\"\na\n\"\"", { { u"a" } } },
        { "a,b,c\nd\ne,f,g,h", { { u"a", u"b", u"c" }, { u"d" }, { u"e", u"f", u"g", u"h" } } },
        { " a , \"b\" ", { { u" a ", u" b " } } },
        // Only one byte-order mark, only at the start.
        { "\xEF\xBB\xBF\xEF\xBB\xBF"
          "a",
            { { u"\uFEFFa" } } },
        { "a\n\xEF\xBB\xBF"
          "b",
            { { u"a" }, { u"\uFEFFb" } } },
        // Characters outside the basic plane pass through whole.
        { "\xF0\x9F\x98\x80,\"\xF0\x9F\x98\x80\"", { { u"\U0001F600", u"\U0001F600" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(asRows(parseCSVData(QByteArrayView(c.bytes.data(), qsizetype(c.bytes.size())))), c.rows);
    }
}

// E2 82 41 gives one U+FFFD for the cut-off pair and keeps the A. ED A0 80 gives three, because A0
// can't follow ED and each byte stands alone.
TEST(CSVReader, BadBytesBecomeOneReplacementPerMaximalSubpart)
{
    struct Case {
        std::string bytes;
        std::u16string field;
    };
    const Case cases[] = {
        { "\xC0\x80", u"\uFFFD\uFFFD" }, // an overlong lead is no start
        { "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD" }, // a surrogate is never a prefix
        { "\xE2\x82\x41",
            u"\uFFFD"
            "A" }, // a cut-off three-byte sequence is one
        { "x\xFFy", u"x\uFFFDy" },
        { "\xF0\x9F\x98", u"\uFFFD" },
        { "\xE2\x82", u"\uFFFD" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        // The bad bytes sit in the second record with a comma right behind them, so a broken
        // sequence that swallowed the comma would show.
        const std::string line = "p\n" + c.bytes + ",e\n";
        const auto rows = asRows(parseCSVData(QByteArrayView(line.data(), qsizetype(line.size()))));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1], (std::vector<std::u16string> { c.field, u"e" }));
    }
}
