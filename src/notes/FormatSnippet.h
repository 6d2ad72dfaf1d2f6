#pragma once

// The Markdown templates of the editor's format toolbar. A line snippet
// must start a line; an inline snippet goes right after the last character
// of the body.

#include <QString>

#include <array>

namespace pellum {

enum class FormatSnippet { heading, bold, italic, bullet, task, code, link, quote };

inline constexpr std::array<FormatSnippet, 8> kAllFormatSnippets = { FormatSnippet::heading, FormatSnippet::bold,
    FormatSnippet::italic, FormatSnippet::bullet, FormatSnippet::task, FormatSnippet::code, FormatSnippet::link,
    FormatSnippet::quote };

// "## ", "**kalın**", "_italik_", "- ", "- [ ] ", a code fence, "[bağlantı](https://)", "> ".
QString snippetText(FormatSnippet snippet);
bool isLineSnippet(FormatSnippet snippet);

} // namespace pellum
