/*
 * Keeps the blocks and inline text of the last note text, so drawing it again neither parses nor
 * renders. blocks must see the current text before inlineText is called, because inline entries
 * are found by line alone.
 */
#include "markdown/MarkdownRenderCache.h"

#include "platform/SecretText.h"

#include <QCoreApplication>
#include <QThread>

namespace pellum {
namespace {

void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

MarkdownRenderCache::~MarkdownRenderCache()
{
    dropInlines();
    dropBlocks();
    if (m_source)
        platform::wipeText(*m_source);
}

void MarkdownRenderCache::dropInlines()
{
    // A shared list is left alone: writing to it would detach it first, and only the fresh copy
    // would be wiped.
    if (m_inlines.isDetached()) {
        for (InlineText &inline_ : m_inlines)
            platform::wipeText(inline_.text);
    }
    m_inlines.clear();
}

void MarkdownRenderCache::dropBlocks()
{
    if (m_parsed.isDetached()) {
        for (MDBlock &block : m_parsed)
            platform::wipeText(block.text);
    }
    m_parsed.clear();
}

const QList<MDBlock> &MarkdownRenderCache::blocks(const QString &text)
{
    assertMainThread();
    if (m_source && *m_source == text)
        return m_parsed;
    if (m_source)
        platform::wipeText(*m_source);
    m_source = text;
    dropBlocks();
    m_parsed = parseMarkdownBlocks(text);
    dropInlines();
    ++m_parseCount;
    return m_parsed;
}

const InlineText &MarkdownRenderCache::inlineText(const QString &blockText, const MDBlock &block, bool links)
{
    assertMainThread();
    if (links != m_inlinesHaveLinks) {
        m_inlinesHaveLinks = links;
        dropInlines();
    }
    auto it = m_inlines.find(block.line);
    if (it == m_inlines.end()) {
        // The returned reference holds until the hash next changes, as an insert may move its
        // entries.
        it = m_inlines.insert(block.line, renderInlineMarkdown(blockText, links));
        ++m_renderCount;
    }
    return it.value();
}

} // namespace pellum
