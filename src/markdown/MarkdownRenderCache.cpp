#include "markdown/MarkdownRenderCache.h"

#include <QCoreApplication>
#include <QThread>

namespace pellum {
namespace {

void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

const QList<MDBlock> &MarkdownRenderCache::blocks(const QString &text)
{
    assertMainThread();
    if (m_source && *m_source == text)
        return m_parsed;
    m_source = text;
    m_parsed = parseMarkdownBlocks(text);
    m_inlines.clear();
    ++m_parseCount;
    return m_parsed;
}

const InlineText &MarkdownRenderCache::inlineText(const QString &blockText, const MDBlock &block, bool links)
{
    assertMainThread();
    if (links != m_inlinesHaveLinks) {
        m_inlinesHaveLinks = links;
        m_inlines.clear();
    }
    auto it = m_inlines.find(block.line);
    if (it == m_inlines.end()) {
        it = m_inlines.insert(block.line, renderInlineMarkdown(blockText, links));
        ++m_renderCount;
    }
    return it.value();
}

} // namespace pellum
