#pragma once

// What the tests look at inside the classes of src/markdown/ (see
// support/TestObject.h): each such class names MarkdownTestAccess its friend.

#include "support/TestObject.h"

#include <QtGlobal>

namespace pellum {

class InlineParser;
class MarkdownRenderCache;

struct MarkdownTestAccess : TestObjectAccess {
    // InlineParser
    static decltype(auto) linkDestination(TestObject<InlineParser> auto &&parser, qsizetype start, qsizetype end)
    {
        return in(parser).linkDestination(start, end);
    }

    // MarkdownRenderCache
    static const auto &source(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_source; }
    static qsizetype inlineCount(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_inlines.size(); }
    static bool inlinesHaveLinks(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_inlinesHaveLinks; }
    // How often the text was parsed and inline text rendered.
    static qsizetype parseCount(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_parseCount; }
    static qsizetype renderCount(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_renderCount; }
};

} // namespace pellum
