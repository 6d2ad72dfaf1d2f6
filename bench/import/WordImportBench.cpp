// Word import readers on a document whose main part is 20 MiB: our XML
// reader against xmllint, and our whole conversion against pandoc, run
// interleaved on the same files; ratios of the medians (pandoc, which
// takes minutes here, runs once among our runs).
#include "BenchSupport.h"

#include "import/DocxMarkdown.h"
#include "import/ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace pellum;
namespace {

QByteArray documentPart(qsizetype targetBytes, int *sections)
{
    QByteArray body;
    int n = 0;
    while (body.size() < targetBytes) {
        ++n;
        const QByteArray number = QByteArray::number(n);
        body += "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t>Bölüm " + number + "</w:t></w:r></w:p>";
        body += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Kalın giriş </w:t></w:r><w:r><w:t>"
                "ve sıradan bir metin, biraz uzun bir cümle ile devam eder.</w:t></w:r></w:p>";
        for (int i = 0; i < 3; ++i)
            body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>Madde "
                + QByteArray::number(i) + "</w:t></w:r></w:p>";
        body += "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p>"
                "</w:tc></w:tr><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>d</w:t></w:r>"
                "</w:p></w:tc></w:tr></w:tbl>";
    }
    *sections = n;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
           "wordprocessingml/2006/main\"><w:body>"
        + body + "</w:body></w:document>";
}

const QByteArray stylesPart
    = "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:style w:type=\"paragraph\" "
      "w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>"
      "</w:styles>";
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
const QByteArray packageRels
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";

// One conversion of the file at `path` as the import runs it: read the
// file, open the package, convert it. Negative when any step failed or the
// Markdown lacks the document's first or last heading.
double convertMs(const QString &path, int sections)
{
    const auto start = std::chrono::steady_clock::now();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        pellum::bench::fail("cannot open " + path.toStdString());
        return -1;
    }
    DocxMarkdown::Result result;
    try {
        auto zip = DocxMarkdown::open(file.readAll());
        result = DocxMarkdown::convert(*zip, QStringLiteral("big"));
    } catch (const std::exception &e) {
        pellum::bench::fail("conversion of " + path.toStdString() + " failed: " + e.what());
        return -1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const QString last = QStringLiteral("Bölüm %1").arg(sections);
    if (result.skipped != 0 || !result.body.contains(QStringLiteral("Bölüm 1")) || !result.body.contains(last)
        || !result.body.contains(QStringLiteral("Kalın giriş"))) {
        pellum::bench::fail("conversion of " + path.toStdString() + " lost text (" + std::to_string(result.skipped)
            + " skipped)");
        return -1;
    }
    return ms;
}

struct Document {
    QByteArray part;
    QByteArray docx;
    int sections = 0;
};

Document makeDocument(qsizetype bytes)
{
    Document d;
    d.part = documentPart(bytes, &d.sections);
    using namespace pellum::ziptest;
    d.docx = makeZip({ deflated(QStringLiteral("[Content_Types].xml"), contentTypes),
        deflated(QStringLiteral("_rels/.rels"), packageRels), deflated(QStringLiteral("word/document.xml"), d.part),
        deflated(QStringLiteral("word/styles.xml"), stylesPart),
        deflated(QStringLiteral("word/numbering.xml"), numberingPart) });
    return d;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        return true;
    pellum::bench::fail("cannot write " + path.toStdString());
    return false;
}

} // namespace

int main()
{
    namespace bench = pellum::bench;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    constexpr qsizetype kMiB = 1024 * 1024;
    // pandoc takes about 90 s per MiB of this document (half an hour on the
    // 20 MiB one): it converts a smaller document of the same make, and the
    // two are compared per MiB of main part.
    const qsizetype pandocMiB = qEnvironmentVariableIntValue("PELLUM_BENCH_PANDOC_MIB") > 0
        ? qEnvironmentVariableIntValue("PELLUM_BENCH_PANDOC_MIB")
        : 1;
    const Document big = makeDocument(20 * kMiB);
    const Document small = makeDocument(pandocMiB * kMiB);
    const QString xmlPath = dir.filePath(QStringLiteral("document.xml"));
    const QString docxPath = dir.filePath(QStringLiteral("big.docx"));
    const QString smallPath = dir.filePath(QStringLiteral("small.docx"));
    if (!writeFile(xmlPath, big.part) || !writeFile(docxPath, big.docx) || !writeFile(smallPath, small.docx))
        return bench::finish();

    // Both tools' start-up (the same program doing nothing) is taken off.
    const double xmllintStartup = bench::startupMs("xmllint --version");
    const double pandocStartup = bench::startupMs("pandoc --version");
    const std::string xmllint = "xmllint --noout --huge '" + xmlPath.toStdString() + "'";
    const std::string pandoc = "pandoc -f docx -t gfm '" + smallPath.toStdString() + "' -o /dev/null";

    // The application's element limit: a parse that hits it is a failure.
    const auto xml = bench::interleave(
        "xml-parse-20m", 5,
        [&] {
            return bench::wallMs([&] {
                try {
                    const XmlNode root = XmlNode::parse(big.part, DocxMarkdown::maxElements);
                    benchmark::DoNotOptimize(&root);
                    return true;
                } catch (const std::exception &e) {
                    bench::fail(std::string("xml-parse-20m: ") + e.what());
                    return false;
                }
            });
        },
        [&] { return bench::lessStartup("xml-parse-20m", bench::timeCommand(xmllint), xmllintStartup); });

    std::vector<double> ours;
    double theirs = -1;
    for (int round = 0; round < 5; ++round) {
        const double one = convertMs(docxPath, big.sections);
        if (one < 0)
            break;
        ours.push_back(one);
        // One pandoc run, in the middle of ours.
        if (round == 2) {
            theirs = bench::lessStartup("docx-to-md-20m", bench::timeCommand(pandoc), pandocStartup);
            if (theirs < 0)
                bench::fail("pandoc failed on " + smallPath.toStdString());
        }
    }
    // pandoc's output is not read: the same document's text check is ours.
    const double oursMs = ours.size() == 5 ? bench::median(ours) : -1;
    std::printf("pandoc on %lld MiB: %.0f ms\n", static_cast<long long>(pandocMiB), theirs);
    bench::printRatio("xml-parse-20m", xml);
    bench::printRatio("docx-to-md-20m", oursMs / 20.0, theirs / static_cast<double>(pandocMiB));
    bench::printMs("docx-to-md-20m", oursMs);
    bench::printMs("docx-to-md-pandoc-per-mib", theirs / static_cast<double>(pandocMiB));
    return bench::finish();
}
