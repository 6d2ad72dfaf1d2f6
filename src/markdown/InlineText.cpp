/*
 * Flattens the tree from InlineParser into one string with a list of styled runs. RunBuilder walks
 * the nodes depth first, handing the style bits and link address down as arguments, and appends
 * each text piece in reading order. Since a run starts where the text so far ends, the runs come
 * out ascending and without gaps, and slicing keeps them so.
 */
#include "markdown/InlineText.h"

#include "markdown/InlineParser.h"

namespace pellum {
namespace {

class RunBuilder {
public:
    explicit RunBuilder(bool links)
        : m_links(links)
    { }

    // Style bits add up on the way down, so code inside bold carries both. They are passed by
    // value, so siblings do not affect each other.
    void add(const QList<MDInline> &nodes, std::uint8_t style, const QString &link)
    {
        for (const auto &node : nodes) {
            switch (node.kind) {
            case MDInline::Kind::Text:
                append(node.text, style, link);
                break;
            case MDInline::Kind::Code:
                append(node.text, style | InlineRun::Code, link);
                break;
            case MDInline::Kind::Bold:
                add(node.children, style | InlineRun::Bold, link);
                break;
            case MDInline::Kind::Italic:
                add(node.children, style | InlineRun::Italic, link);
                break;
            case MDInline::Kind::Strike:
                add(node.children, style | InlineRun::Strike, link);
                break;
            case MDInline::Kind::Link:
                // A refused address passes on an empty link, and the label is still added as
                // ordinary text. A link inside a label replaces the outer address for its own
                // children.
                add(node.children, style, m_links && isAllowedLink(node.url) ? node.url : QString());
                break;
            }
        }
    }

    InlineText take() { return std::move(m_out); }

private:
    void append(const QString &piece, std::uint8_t style, const QString &link)
    {
        if (piece.isEmpty())
            return;
        if (!m_out.runs.isEmpty()) {
            InlineRun &last = m_out.runs.last();
            // Neighbours with equal style and link grow into one run, so plain text followed by
            // the label of a refused link forms a single run.
            if (last.style == style && last.link == link) {
                last.length += piece.size();
                m_out.text += piece;
                return;
            }
        }
        // The run must be added before the text, because its start is the length of the text so
        // far.
        m_out.runs.append(InlineRun { m_out.text.size(), piece.size(), style, link });
        m_out.text += piece;
    }

    bool m_links;
    InlineText m_out;
};

} // namespace

InlineText InlineText::plain(const QString &text)
{
    InlineText out;
    out.text = text;
    if (!text.isEmpty())
        out.runs.append(InlineRun { 0, text.size(), 0, QString() });
    return out;
}

InlineText InlineText::sliced(qsizetype start, qsizetype end) const
{
    InlineText out;
    start = std::clamp<qsizetype>(start, 0, text.size());
    // Clamping end to at least start makes a reversed range give an empty result, not a negative
    // length.
    end = std::clamp<qsizetype>(end, start, text.size());
    out.text = text.mid(start, end - start);
    for (const auto &run : runs) {
        // For sliced(4, 10) on a text of 10 or more units, a run from 2 to 7 is cut to 4 to 7 and
        // stored with start 0 and length 3. Runs outside the range fail a < b and are dropped.
        const qsizetype a = std::max(run.start, start);
        const qsizetype b = std::min(run.start + run.length, end);
        if (a < b)
            out.runs.append(InlineRun { a - start, b - a, run.style, run.link });
    }
    return out;
}

InlineText renderInlineMarkdown(const QString &text, bool links)
{
    InlineParser parser(text);
    const auto nodes = parser.parse(0, parser.size(), 0);
    RunBuilder builder(links);
    builder.add(nodes, 0, QString());
    return builder.take();
}

} // namespace pellum
