/*
 * Checks how a Markdown file becomes a note: the choice of title and body, the rewriting of links,
 * and the cleaning of the text. Image targets are collected and taken out of the body, other local
 * files leave their label and are counted as skipped, and web links and fenced code stay as
 * written. Single lines are tested through rewriteMarkdownLinks, whole files through
 * ParsedMarkdownNote::parse.
 */
#include "markdown/ParsedMarkdownNote.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace pellum;
using namespace Qt::StringLiterals;

namespace {

// One line before and after rewriting, with the image targets in the order they were found and the
// number of attachments left out.
struct Rewrite {
    QString line;
    QString result;
    QStringList images;
    qint64 skipped;
};

} // namespace

TEST(MarkdownImport, TitlesAndBodies)
{
    struct Case {
        QString text;
        QString fileName;
        QString title;
        QString body;
    };
    // A heading at the top gives the title and leaves the body; otherwise the title is the file
    // name without its last extension. A plain first line is removed only when it matches that
    // name once its markers are stripped, so "**Meeting**" goes and "Other" stays. A name that is
    // blank without its extension gets a fallback title.
    const Case cases[] = {
        { u"# Two Words #\n- [ ] task"_s, u"note.md"_s, u"Two Words"_s, u"- [ ] task"_s },
        { u"\n\n###### Deep\\_title ##  \n\nbody"_s, u"x.md"_s, u"Deep_title"_s, u"body"_s },
        { u"**Meeting**\nnotes"_s, u"Meeting.md"_s, u"Meeting"_s, u"notes"_s },
        { u"_ Meeting _\nnotes"_s, u"Meeting.md"_s, u"Meeting"_s, u"notes"_s },
        { u"Other\nnotes"_s, u"Meeting.md"_s, u"Meeting"_s, u"Other\nnotes"_s },
        { u"text"_s, u"   .md"_s, u"Adsız not"_s, u"text"_s },
        { u"text"_s, u"archive.tar.md"_s, u"archive.tar"_s, u"text"_s },
        { u"text"_s, u".hidden"_s, u".hidden"_s, u"text"_s },
        { u"#\n\nbody"_s, u"a.md"_s, u"a"_s, u"#\n\nbody"_s },
        { u"#NoSpace\nbody"_s, u"a.md"_s, u"a"_s, u"#NoSpace\nbody"_s },
        // Composed and decomposed forms compare equal.
        { u"Cafe\u0301\nbody"_s, u"Caf\u00e9.md"_s, u"Caf\u00e9"_s, u"body"_s },
    };
    for (const auto &c : cases) {
        const auto note = ParsedMarkdownNote::parse(c.text, c.fileName);
        EXPECT_EQ(note.title, c.title) << c.text.toStdString();
        EXPECT_EQ(note.body, c.body) << c.text.toStdString();
    }
}

TEST(MarkdownImport, LinkRewriting)
{
    // An image used twice is listed once. Targets keep their percent encoding, but a link without
    // a label shows the decoded file name, as in "my report.pdf".
    const Rewrite cases[] = {
        { u"![shot](img/my%20shot.png)"_s, u""_s, { u"img/my%20shot.png"_s }, 0 },
        { u"a ![x](p.png) b ![y](p.png)"_s, u"a  b "_s, { u"p.png"_s }, 0 },
        { u"[the report](docs/report.pdf)"_s, u"the report"_s, {}, 1 },
        { u"[](docs/my%20report.pdf)"_s, u"my report.pdf"_s, {}, 1 },
        { u"[site](https://example.com)"_s, u"[site](https://example.com)"_s, {}, 0 },
        { u"[up](#top)"_s, u"[up](#top)"_s, {}, 0 },
        { u"[cdn](//cdn.example.com/x.png)"_s, u"[cdn](//cdn.example.com/x.png)"_s, {}, 0 },
        { u"x ![d](DATA:image/png;base64,AAAA) y"_s, u"x  y"_s, {}, 1 },
        { u"![s](<my shot.PNG>)"_s, u""_s, { u"my shot.PNG"_s }, 0 },
        { u"![s](pic.jpg \"A title\")"_s, u""_s, { u"pic.jpg"_s }, 0 },
        { u"`code [a](b.pdf)` [c](d.pdf)"_s, u"`code [a](b.pdf)` c"_s, {}, 1 },
        { u"[plain link to image](photo.webp)"_s, u""_s, { u"photo.webp"_s }, 0 },
        { u"[pdf](a_(1).pdf)"_s, u"pdf"_s, {}, 1 },
        { u"[bad](%zz.png)"_s, u""_s, { u"%zz.png"_s }, 0 },
        { u"[dir](folder/)"_s, u"dir"_s, {}, 1 },
        { u"no links here"_s, u"no links here"_s, {}, 0 },
    };
    for (const auto &c : cases) {
        // The function reports through these two, so each row starts with fresh ones.
        QStringList images;
        qint64 skipped = 0;
        EXPECT_EQ(rewriteMarkdownLinks(c.line, images, skipped), c.result) << c.line.toStdString();
        EXPECT_EQ(images, c.images) << c.line.toStdString();
        EXPECT_EQ(skipped, c.skipped) << c.line.toStdString();
    }
}

TEST(MarkdownImport, ImageExtensionsIgnoreATurkishLocale)
{
    // The default locale belongs to the whole process, so it is put back at the end. The checks
    // between are EXPECT ones, which let the test reach that line even when they fail.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QStringList images;
    qint64 skipped = 0;
    // In Turkish the lower case of "I" is a dotless letter, so "TIFF" lowered that way would not
    // match "tiff". The space left over stood between the two images.
    EXPECT_EQ(rewriteMarkdownLinks(u"![scan](SCAN.TIFF) ![i](I.HEIF)"_s, images, skipped), u" "_s);
    EXPECT_EQ(images, (QStringList { u"SCAN.TIFF"_s, u"I.HEIF"_s }));
    EXPECT_EQ(skipped, 0);
    QLocale::setDefault(saved);
}

TEST(MarkdownImport, WholeFiles)
{
    const QString lf
        = u"# Trip\n\n![a](a.png)\nSee [map](map.pdf).\n```\n![kept](k.png)\n```\n~~~\n[x](y.pdf)\n~~~\n"_s;
    auto note = ParsedMarkdownNote::parse(lf, u"trip.md"_s);
    EXPECT_EQ(note.title, u"Trip"_s);
    // The line that held only the image is gone, together with the blank one before it. Links
    // inside both kinds of fence are unchanged.
    EXPECT_EQ(note.body, u"See map.\n```\n![kept](k.png)\n```\n~~~\n[x](y.pdf)\n~~~"_s);
    EXPECT_EQ(note.imageLinks, (QStringList { u"a.png"_s }));
    EXPECT_EQ(note.skippedAttachments, 1);
    EXPECT_FALSE(note.isEmpty);

    QString crlf = lf;
    crlf.replace(u"\n"_s, u"\r\n"_s);
    // Compares the whole note, so CR LF input must also give a body with plain LF.
    EXPECT_EQ(ParsedMarkdownNote::parse(crlf, u"trip.md"_s), note);

    // A mixed fence: "~~~" closes a block opened by three grave accents.
    EXPECT_EQ(
        ParsedMarkdownNote::parse(u"```\n[x](y.pdf)\n~~~\n[z](w.pdf)"_s, u"f.md"_s).body, u"```\n[x](y.pdf)\n~~~\nz"_s);

    const auto blank = ParsedMarkdownNote::parse(u"  \t\n\n \r\n"_s, u"Empty.md"_s);
    EXPECT_TRUE(blank.isEmpty);
    // A file with nothing in it still takes its title from the file name.
    EXPECT_EQ(blank.title, u"Empty"_s);
    EXPECT_EQ(blank.body, u""_s);

    const auto bom = ParsedMarkdownNote::parse(u"\ufeffHello\u0007 wor\ufeffld\u0085"_s, u"b.md"_s);
    EXPECT_EQ(bom.body, u"Hello world"_s);
    // The literal operator passes on the length, so the NUL is part of the text and does not end
    // it. Tab, LF and CR survive, and so does the zero-width space.
    EXPECT_EQ(stripControlCharacters(u"a\tb\nc\rd\u0000e\u007f\u009f\ufefff\u200b"_s), u"a\tb\ncdef\u200b"_s);
    // Only the ends are trimmed; the blank line between "a" and "b" stays as it was.
    EXPECT_EQ(trimBlankLines({ u" "_s, u"a"_s, u"\t"_s, u"b"_s, u""_s }), (QStringList { u"a"_s, u"\t"_s, u"b"_s }));
}
