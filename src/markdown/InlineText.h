#pragma once

// Attributed inline text: a string with runs of inline presentation (strong
// emphasis, emphasis, code, strikethrough) and an optional link address per run. It holds
// no colours or sizes: those are applied when the text is drawn.

#include <QList>
#include <QString>

#include <cstdint>

namespace pellum {

struct InlineRun {
    enum Style : std::uint8_t { Bold = 1, Italic = 2, Code = 4, Strike = 8 };

    qsizetype start = 0; // in UTF-16 code units of InlineText::text
    qsizetype length = 0;
    std::uint8_t style = 0;
    QString link; // empty: no link

    bool operator==(const InlineRun &) const = default;
};

struct InlineText {
    QString text;
    QList<InlineRun> runs; // ascending, adjacent, covering the whole text

    static InlineText plain(const QString &text);

    // The part from start to end (code units), runs clipped to it.
    InlineText sliced(qsizetype start, qsizetype end) const;

    bool operator==(const InlineText &) const = default;
};

// The text read with the inline rules of the note dialect, every whitespace
// and line break kept. With links off no run keeps a link; with links on a run
// keeps its link only when isAllowedLink accepts the address. Removing a link
// leaves the run's text and other attributes in place.
InlineText renderInlineMarkdown(const QString &text, bool links);

} // namespace pellum
