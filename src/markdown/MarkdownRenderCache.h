#pragma once

// The single-entry render cache of one note body view: the last text it drew,
// that text's blocks, and the inline text of every block already drawn, keyed
// by the block's line. Every text it lets go of (a new text, a links switch,
// its end) is overwritten first when it was the text's last holder: a note's
// plaintext leaves no copy in freed memory after the view is gone. Main
// thread only.

#include "markdown/InlineText.h"
#include "markdown/MDBlock.h"

#include <QHash>
#include <QString>

#include <optional>

namespace pellum {

class MarkdownRenderCache {
public:
    MarkdownRenderCache() = default;
    ~MarkdownRenderCache();
    MarkdownRenderCache(const MarkdownRenderCache &) = delete;
    MarkdownRenderCache &operator=(const MarkdownRenderCache &) = delete;

    // The blocks of the text; parses only when the text differs from the last
    // one, and then drops every inline entry.
    const QList<MDBlock> &blocks(const QString &text);

    // The inline text of a block of the current text, rendered at most once
    // per text and links setting. Switching links drops the inline entries.
    const InlineText &inlineText(const QString &blockText, const MDBlock &block, bool links);

    const QList<MDBlock> &parsed() const { return m_parsed; }

private:
    friend struct MarkdownTestAccess;

    void dropInlines();
    void dropBlocks();

    std::optional<QString> m_source;
    QList<MDBlock> m_parsed;
    QHash<qint64, InlineText> m_inlines;
    bool m_inlinesHaveLinks = true;
    qsizetype m_parseCount = 0;
    qsizetype m_renderCount = 0;
};

} // namespace pellum
