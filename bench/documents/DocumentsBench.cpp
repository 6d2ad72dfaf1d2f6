// Word import readers on a document whose main part is 20 MiB: our XML
// reader against xmllint, and our whole conversion against pandoc, run
// interleaved on the same files; ratios of the medians (pandoc, which
// takes minutes here, runs once among our runs).
#include "BenchSupport.h"

#include "documents/DocxMarkdown.h"
#include "documents/ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace pellum::documents;

namespace {

// The body grows by whole blocks of a heading, a paragraph with a bold run, three list items and a
// two by two table, so its size reaches targetBytes and passes it by less than one block. The XML
// prolog and the closing tags come on top. A target of zero or less gives a well-formed document
// with an empty body.
QByteArray documentPart(qsizetype targetBytes)
{
    QByteArray body;
    int n = 0;
    while (body.size() < targetBytes) {
        // Counting before use makes the first heading number 1, and every heading in the document
        // differs.
        ++n;
        const QByteArray number = QByteArray::number(n);
        body += "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t>Bölüm " + number + "</w:t></w:r></w:p>";
        body += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Kalın giriş </w:t></w:r><w:r><w:t>"
                "ve sıradan bir metin, biraz uzun bir cümle ile devam eder.</w:t></w:r></w:p>";
        // The items name numId 1 at level 0, which numberingPart has to define for them to be read
        // as a numbered list.
        for (int i = 0; i < 3; ++i)
            body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>Madde "
                + QByteArray::number(i) + "</w:t></w:r></w:p>";
        body += "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p>"
                "</w:tc></w:tr><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>d</w:t></w:r>"
                "</w:p></w:tc></w:tr></w:tbl>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
           "wordprocessingml/2006/main\"><w:body>"
        + body + "</w:body></w:document>";
}

// The styleId must equal the pStyle value written by documentPart. outlineLvl counts from zero, so
// 1 marks a second-level heading.
const QByteArray stylesPart
    = "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:style w:type=\"paragraph\" "
      "w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>"
      "</w:styles>";
// A list item is resolved in two steps: numId 1 points to abstractNum 0, whose level 0 is decimal
// and starts at 1.
const QByteArray numberingPart
    = "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:abstractNum "
      "w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/></w:lvl>"
      "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
const QByteArray contentTypes
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
      "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/"
      "document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "</Types>";
// The target is relative to the package root and must match the name under which main stores the
// document part in the zip.
const QByteArray packageRels
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. Five
// values use index 2, so 9, 7, 8, 30, 6 sort to 6, 7, 8, 9, 30 and give 8; a single value is
// returned as it is.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Whatever f creates and destroys inside its own body counts towards the time. A result of f is
// dropped.
template <typename F>
double timeMs(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    // The folder is removed when main returns, so both input files last through every round.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QByteArray document = documentPart(20 * 1024 * 1024);
    using namespace pellum::documents::testing;
    const QByteArray docx = makeZip({deflated(QStringLiteral("[Content_Types].xml"), contentTypes),
        deflated(QStringLiteral("_rels/.rels"), packageRels), deflated(QStringLiteral("word/document.xml"), document),
        deflated(QStringLiteral("word/styles.xml"), stylesPart),
        deflated(QStringLiteral("word/numbering.xml"), numberingPart)});
    const QString xmlPath = dir.filePath(QStringLiteral("document.xml"));
    const QString docxPath = dir.filePath(QStringLiteral("big.docx"));
    // Each QFile closes at the end of its pass, which flushes its bytes before a tool opens the
    // file by path.
    for (const auto &[path, bytes] : {std::pair{xmlPath, document}, std::pair{docxPath, docx}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }

    // --noout leaves out printing the parsed tree, and --huge lifts the parser's built-in size
    // limits. The single quotes keep the shell from splitting the path.
    const std::string xmllint = "xmllint --noout --huge '" + xmlPath.toStdString() + "'";
    const std::string pandoc = "pandoc -f docx -t gfm '" + docxPath.toStdString() + "' -o /dev/null";

    std::vector<double> oursXml, theirsXml, oursDocx, theirsDocx;
    bool failed = false;
    for (int round = 0; round < 5; ++round) {
        // Parses the bytes already in memory, while xmllint's time also covers starting the
        // process and reading the file.
        oursXml.push_back(timeMs([&] { (void)XmlNode::parse(document, 4'000'000); }));
        const double lint = pellum::bench::timeCommand(xmllint);
        // A negative time means the command failed. It is still stored, but the check after the
        // loop returns before any median is taken.
        failed = failed || lint < 0;
        theirsXml.push_back(lint);
        // Reading and unpacking the file are inside the timed part, since pandoc also starts from
        // the path of the packed file.
        oursDocx.push_back(timeMs([&] {
            QFile file(docxPath);
            if (!file.open(QIODevice::ReadOnly))
                return;
            auto zip = DocxMarkdown::open(file.readAll());
            (void)DocxMarkdown::convert(*zip, QStringLiteral("big"));
        }));
        // pandoc takes minutes on this file: one run of it, in the middle.
        if (round == 2) {
            const double converted = pellum::bench::timeCommand(pandoc);
            failed = failed || converted < 0;
            theirsDocx.push_back(converted);
        }
    }
    if (failed) {
        std::fprintf(stderr, "documents bench: xmllint or pandoc failed\n");
        return 1;
    }
    pellum::bench::printRatio("xml-parse-20m", median(oursXml), median(theirsXml));
    // Compares the median of our five runs with pandoc's single time.
    pellum::bench::printRatio("docx-to-md-20m", median(oursDocx), median(theirsDocx));
    pellum::bench::printMs("docx-to-md-20m", median(oursDocx));
    return 0;
}
