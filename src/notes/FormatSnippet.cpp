/*
 * Maps each format snippet to the Markdown text to insert and sorts the snippets into line and
 * inline ones.
 */
#include "notes/FormatSnippet.h"

namespace pellum {

QString snippetText(FormatSnippet snippet)
{
    switch (snippet) {
    case FormatSnippet::heading:
        return QStringLiteral("## ");
    case FormatSnippet::bold:
        return QStringLiteral("**kalın**");
    case FormatSnippet::italic:
        return QStringLiteral("_italik_");
    case FormatSnippet::bullet:
        return QStringLiteral("- ");
    case FormatSnippet::task:
        return QStringLiteral("- [ ] ");
    case FormatSnippet::code:
        return QStringLiteral("```\n\n```");
    case FormatSnippet::link:
        return QStringLiteral("[bağlantı](https://)");
    case FormatSnippet::quote:
        return QStringLiteral("> ");
    }
    return {};
}

bool isLineSnippet(FormatSnippet snippet)
{
    switch (snippet) {
    case FormatSnippet::bold:
    case FormatSnippet::italic:
    case FormatSnippet::link:
        return false;
    // A new snippet counts as a line snippet unless it is added to the inline cases above, so one
    // meant for the middle of a line must be listed there.
    default:
        return true;
    }
}

} // namespace pellum
