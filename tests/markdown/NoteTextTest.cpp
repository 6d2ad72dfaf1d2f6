/*
 * Exercises the text helpers around notes and the cache that keeps parsed blocks and rendered
 * inline text. Character boundaries are compared with ICU on random strings; previews, inline
 * markers, tasks, quick capture and word counts are checked against fixed results. The cache tests
 * use MarkdownTestAccess to read its counters and its links setting, so they can tell a reused
 * result from one computed again. Their calls build on each other, so the order of the steps
 * matters.
 */
#include "markdown/MarkdownRenderCache.h"
#include "markdown/MarkdownTestAccess.h"
#include "markdown/NoteText.h"
#include "markdown/TextCharacters.h"
#include "markdown/WordCount.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <unicode/brkiter.h>

#include <memory>

using namespace pellum;
using namespace Qt::StringLiterals;

// Builds 400 random strings and compares three functions with the boundaries ICU finds: the whole
// list, the test of a single position and the count.
TEST(TextCharacters, FastPathAgreesWithTheBreakIterator)
{
    // Random mixes of simple characters and the ones that join or split
    // clusters: combining marks, ZWJ emoji, regional indicators, Hangul jamo,
    // CR LF, prepended marks, conjuncts, lone surrogates.
    const QList<QString> pieces
        = { u"a"_s, u" "_s, u"\u00e7"_s, u"\u0131"_s, u"\r"_s, u"\n"_s, u"\u0301"_s, u"\u200d"_s, u"\U0001F469"_s,
              u"\U0001F1F9"_s, u"\U0001F1F7"_s, u"\u1100"_s, u"\u1161"_s, u"\u11a8"_s, u"\uac00"_s, u"\u0600"_s,
              u"\u00a9"_s, u"\ufe0f"_s, u"\u4e00"_s, u"\u0928"_s, u"\u094d"_s, u"\u0915"_s, QString(QChar(0xD800)),
              QString(QChar(0xDC00)), u"\u2022"_s, u"\u0483"_s, u"\uff9e"_s, u"\u03b1"_s, u"\u3099"_s, u"\u0009"_s };
    // The fixed seed gives the same strings on every run, so a round number in a failure message
    // can be reproduced.
    QRandomGenerator rng(7);
    for (int round = 0; round < 400; ++round) {
        QString s;
        // Yields 1 to 24 pieces, so the string is never empty. Some pieces are two UTF-16 units
        // long, so its size can be larger than this number.
        const int len = 1 + int(rng.bounded(24));
        for (int k = 0; k < len; ++k)
            s += pieces[int(rng.bounded(int(pieces.size())))];
        // The whole text read at once.
        std::vector<qsizetype> expected { 0 };
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // ICU and QString both index by UTF-16 unit, so the offsets from the iterator can be
        // compared with QString positions directly.
        const icu::UnicodeString u(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
        it->setText(u);
        // The first call to next() returns the boundary after the start, which is why the list was
        // begun with 0. The last one before DONE is the end of the text.
        for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
            expected.push_back(p);
        // Prints the code units in hex, because lone surrogates and combining marks would not be
        // readable as text.
        auto hex = [&] {
            std::string out;
            for (QChar ch : s)
                out += QString::number(ch.unicode(), 16).toStdString() + " ";
            return out;
        };
        ASSERT_EQ(text::characterBoundaries(s), expected) << round << " in " << hex();
        // Includes both ends: 0 and s.size() are boundaries too.
        for (qsizetype p = 0; p <= s.size(); ++p) {
            const bool at = std::find(expected.begin(), expected.end(), p) != expected.end();
            ASSERT_EQ(text::isCharacterBoundary(s, p), at) << round << " at " << p << " in " << hex();
        }
        // There is one boundary more than there are characters: "ab" has the boundaries 0, 1 and 2
        // and a count of 2.
        EXPECT_EQ(text::characterCount(s), qsizetype(expected.size()) - 1);
    }
}

// A preview is the text of the note on one line, without block markers and fenced code, cut to a
// limit.
TEST(NoteText, PreviewTable)
{
    struct Case {
        QString body;
        qint64 limit;
        QString preview;
    };
    // The limit counts characters and the ellipsis comes on top. With a limit of 7, "one two
    // three" becomes "one two" and an ellipsis, while "one two" fits exactly and gets none.
    // Markers are not stripped again and again: "- > word" loses both, but "> - word" keeps its
    // hyphen. A fence that is never closed hides everything after it.
    const Case cases[] = {
        { u"# Title\n\n- [ ] two words\n> **Note:** `code`"_s, 180, u"Title two words Note: code"_s },
        { u"```\nonly code\n```"_s, 180, u""_s },
        { u"#Word"_s, 180, u"Word"_s },
        { u"12. item"_s, 180, u"12. item"_s },
        { u"- > word"_s, 180, u"word"_s },
        { u"> - word"_s, 180, u"- word"_s },
        { u"\u2022 dot"_s, 180, u"dot"_s },
        { u"  * [x] done  \n\n\nnext"_s, 180, u"done next"_s },
        { u"a\\*b and a*b"_s, 180, u"a*b and a*b"_s },
        { u"```\nhidden\n```\nshown\n```\nopen fence"_s, 180, u"shown"_s },
        { u"one\ntwo\nthree"_s, 7, u"one two\u2026"_s },
        { u"one\ntwo"_s, 7, u"one two"_s },
        // Cut in characters: each flag is one character of two scalars.
        { u"\U0001F1F9\U0001F1F7\U0001F1F9\U0001F1F7\U0001F1F9\U0001F1F7"_s, 2,
            u"\U0001F1F9\U0001F1F7\U0001F1F9\U0001F1F7\u2026"_s },
        { u"e\u0301e\u0301e\u0301"_s, 3, u"e\u0301e\u0301e\u0301"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(notePreviewText(c.body, c.limit), c.preview) << c.body.toStdString();

    const QString long500 = QString(500, u'x');
    const QString cut = notePreviewText(long500, 80);
    // 80 letters and the ellipsis, each a single UTF-16 unit.
    EXPECT_EQ(cut.size(), 81);
    EXPECT_TRUE(cut.endsWith(u'\u2026'));
}

TEST(NoteText, InlineMarkersAndEscapes)
{
    // A single asterisk between letters is not a marker and stays.
    EXPECT_EQ(stripInlineMarkers(u"a*b*c"_s), u"a*b*c"_s);
    EXPECT_EQ(stripInlineMarkers(u"**bold** word `code`"_s), u"bold word code"_s);
    EXPECT_EQ(stripInlineMarkers(u"\\*"_s), u"*"_s);
    // Underscores and link syntax are not touched by this function.
    EXPECT_EQ(stripInlineMarkers(u"_a_ [b](c)"_s), u"_a_ [b](c)"_s);
    // The first backslash escapes the second and is dropped. The one that is left does not go on
    // to escape the "#".
    EXPECT_EQ(markdownUnescaped(u"\\\\#"_s), u"\\#"_s);
    // A backslash before a letter or at the end of the text escapes nothing and is kept.
    EXPECT_EQ(markdownUnescaped(u"\\a\\"_s), u"\\a\\"_s);
    // The mark makes the last backslash a different character, so it is not read as an escape.
    EXPECT_EQ(markdownUnescaped(u"\\#\\\u0301"_s), u"#\\\u0301"_s);
}

TEST(NoteText, TaskCountsAndToggling)
{
    // Two of the four tasks are done. The task line inside the fence is part of the total.
    EXPECT_EQ(taskCounts(u"- [x] a\n* [ ] b\n  - [X] c\nplain\n```\n- [ ] fenced\n```"_s), (TaskCounts { 2, 4 }));
    EXPECT_EQ(taskCounts(u""_s), (TaskCounts { 0, 0 }));

    struct Case {
        QString body;
        qint64 line;
        QString result;
    };
    // Lines are counted from zero across LF, CR LF and lone CR alike, and the breaks come back as
    // they were. Only the character in the box changes: a space becomes "x", and "x" or "X"
    // becomes a space. A negative line, one past the end or one without a task leaves the body as
    // it is.
    const Case cases[] = {
        { u"word\r\n  - [ ] task"_s, 1, u"word\r\n  - [x] task"_s },
        { u"word\r\n  - [ ] task"_s, 0, u"word\r\n  - [ ] task"_s },
        { u"word\r\n  - [ ] task"_s, 5, u"word\r\n  - [ ] task"_s },
        { u"word\r\n  - [ ] task"_s, -1, u"word\r\n  - [ ] task"_s },
        { u"* [X] done"_s, 0, u"* [ ] done"_s },
        { u"a\rb\r- [x]"_s, 2, u"a\rb\r- [ ]"_s },
        { u"x\n\n- [ ] t\r\n"_s, 2, u"x\n\n- [x] t\r\n"_s },
        { u"- not a task"_s, 0, u"- not a task"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(toggleTaskLine(c.body, c.line), c.result) << c.body.toStdString() << " line " << c.line;
}

TEST(NoteText, TaskProgressText)
{
    Note n;
    n.payload.body = u"düz metin"_s;
    // Without task lines there is no progress text at all, rather than "0/0".
    EXPECT_FALSE(taskProgressText(n));
    n.payload.body = u"- [ ] a\n- [ ] b\n- [ ] c"_s;
    EXPECT_EQ(taskProgressText(n), u"0/3 görev"_s);
    n.payload.body = u"- [x] a\n- [ ] b"_s;
    EXPECT_EQ(taskProgressText(n), u"1/2 görev"_s);
}

// The first line that is not blank gives the title, without its heading marker, and blank lines
// around the body are dropped. A task line is not used as a title: it stays in the body under a
// fallback title.
TEST(NoteText, QuickCaptureTitleAndBody)
{
    struct Case {
        QString text;
        QString title;
        QString body;
    };
    // The title stops after 120 characters. The rest of the line is not lost but opens the body,
    // without the two spaces at the cut.
    const QString long130 = QString(120, u'a') + u"  tail text"_s;
    const Case cases[] = {
        { u"## Word\nline one\nline two\n"_s, u"Word"_s, u"line one\nline two"_s },
        { u"- [ ] task"_s, u"Hızlı not"_s, u"- [ ] task"_s },
        { long130, QString(120, u'a'), u"tail text"_s },
        { u""_s, u""_s, u""_s },
        { u"  \n\n# Title\n\n\nbody\n\n"_s, u"Title"_s, u"body"_s },
        { u"Title\n\n\nafter blank"_s, u"Title"_s, u"after blank"_s },
    };
    for (const auto &c : cases) {
        const auto got = quickCaptureTitleAndBody(c.text);
        EXPECT_EQ(got.title, c.title) << c.text.toStdString();
        EXPECT_EQ(got.body, c.body) << c.text.toStdString();
    }
}

TEST(WordCount, CountsRunsOfNonSeparators)
{
    struct Case {
        QString text;
        qint64 words;
    };
    const Case cases[] = {
        { u""_s, 0 },
        { u"  \n\r\n\t "_s, 0 },
        { u"a"_s, 1 },
        { u"a  b"_s, 2 },
        { u"a\tb"_s, 2 },
        { u"a\nb"_s, 2 },
        { u"a\r\nb"_s, 2 },
        { u" a b "_s, 2 },
        { u"a\u00a0b"_s, 2 },
        { u"a\u2028b"_s, 2 },
        { u"a\u0085b\u2029c\u000bd\u000ce"_s, 5 },
        { u"-"_s, 1 },
        { u"12345"_s, 1 },
        { u"e\u0301"_s, 1 },
        { u"a \u0301 b"_s, 2 },
        { u"\U0001F469\u200D\U0001F4BB ok."_s, 2 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(wordCount(c.text), c.words) << c.text.toStdString();
}

// Follows one cache through a repeated text, a repeated block, a change of the links setting and a
// new text, reading the counters after each step.
TEST(RenderCache, ParsesOncePerTextAndRendersOncePerBlock)
{
    MarkdownRenderCache cache;
    EXPECT_FALSE(MarkdownTestAccess::source(cache));
    EXPECT_TRUE(MarkdownTestAccess::inlinesHaveLinks(cache));
    const QString text = u"# Title\n\npara with [link](https://x.org)"_s;
    const auto first = cache.blocks(text);
    // This constructor copies the characters, so the second text equals the first without sharing
    // its memory. The cache has to recognise it by content.
    const auto second = cache.blocks(QString(text.constData(), text.size()));
    EXPECT_EQ(first, second);
    EXPECT_EQ(MarkdownTestAccess::parseCount(cache), 1);

    // Refers into the list held by first, so it stays valid when the cache moves on to another
    // text.
    const auto &para = first[1];
    const InlineText a = cache.inlineText(para.text, para, true);
    cache.inlineText(para.text, para, true);
    EXPECT_EQ(MarkdownTestAccess::renderCount(cache), 1);
    EXPECT_EQ(a.runs[1].link, u"https://x.org"_s);

    // Switching links drops the entries but keeps the blocks.
    const InlineText b = cache.inlineText(para.text, para, false);
    EXPECT_FALSE(MarkdownTestAccess::inlinesHaveLinks(cache));
    EXPECT_EQ(MarkdownTestAccess::renderCount(cache), 2);
    // Only the entry rendered without links is left. Two would mean that the one with links had
    // been kept.
    EXPECT_EQ(MarkdownTestAccess::inlineCount(cache), 1);
    EXPECT_TRUE(b.runs[0].link.isEmpty());
    EXPECT_EQ(MarkdownTestAccess::parseCount(cache), 1);

    // One character changed: parsed again, inline entries gone.
    cache.blocks(text + u'!');
    EXPECT_EQ(MarkdownTestAccess::parseCount(cache), 2);
    EXPECT_EQ(MarkdownTestAccess::inlineCount(cache), 0);
    // A new text clears the entries but not the links setting of the last call.
    EXPECT_FALSE(MarkdownTestAccess::inlinesHaveLinks(cache));
}

// The cache overwrites the texts it lets go of only where it was their last
// holder: what a caller still holds (the source, a block, an inline text)
// stays whole through a new text, a links switch and the cache's end.
TEST(RenderCache, TextsHeldElsewhereSurviveWhatTheCacheLetsGo)
{
    const QString source = u"# Gizli başlık\n\ngizli **paragraf** [bağ](https://x.org)\n\n- madde"_s;
    QList<MDBlock> blocks;
    // Declared outside the inner scope, as are the blocks, so that both outlive the cache.
    InlineText inline_;
    {
        MarkdownRenderCache cache;
        blocks = cache.blocks(source);
        const MDBlock para = blocks[1];
        inline_ = cache.inlineText(para.text, para, true);
        // Switching links makes the cache drop the entry that inline_ was copied from.
        cache.inlineText(para.text, para, false);
        cache.blocks(source + u" ek"_s);
        const QList<MDBlock> other = cache.blocks(u"başka metin"_s);
        EXPECT_EQ(cache.inlineText(other[0].text, other[0], true).text, u"başka metin"_s);
    }
    // Compared with the literal written out again, as nothing else here still has the original
    // characters for certain.
    EXPECT_EQ(source, u"# Gizli başlık\n\ngizli **paragraf** [bağ](https://x.org)\n\n- madde"_s);
    // A fresh parse of the source gives the expected blocks, which would differ if a held text had
    // been overwritten.
    EXPECT_EQ(blocks, parseMarkdownBlocks(source));
    EXPECT_EQ(inline_, renderInlineMarkdown(blocks[1].text, true));
    EXPECT_EQ(inline_.text, u"gizli paragraf bağ"_s);
}

TEST(RenderCache, FirstCallWithLinksOffRecordsTheSetting)
{
    // A new cache assumes links are on, so the first call below already changes the setting. If
    // that were not recorded, the second call would count as another change and render again,
    // giving 2.
    MarkdownRenderCache cache;
    const auto blocks = cache.blocks(u"a"_s);
    cache.inlineText(blocks[0].text, blocks[0], false);
    EXPECT_FALSE(MarkdownTestAccess::inlinesHaveLinks(cache));
    cache.inlineText(blocks[0].text, blocks[0], false);
    EXPECT_EQ(MarkdownTestAccess::renderCount(cache), 1);
}
