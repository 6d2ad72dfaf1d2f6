#pragma once

// The one search rule of every list, the palette and the match marking: a
// text contains a query when the search form of the query occurs in the
// search form of the text. The search form decomposes each character
// canonically, drops the combining marks (general categories Mn, Mc, Me),
// reads the dotless ı as an i and folds case fully, so "Çalışma", "CALISMA"
// and "calısma" read alike, "İstanbul" reads "istanbul" and "Straße" reads
// "strasse". It does not depend on the locale. The form is kept as UTF-8,
// which keeps a Turkish or Western text at about one byte a character.

#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellum {

// The search form of a text. A lone surrogate stands for itself.
std::string searchFolded(QStringView text);
// Appends the search form of a text.
void appendSearchFolded(QStringView text, std::string &out);

// The search form of a text with, for every byte of it, the UTF-16 range
// [start, end) of the character of the text it came from: a match in the
// form marks a range of the text.
struct FoldedWithSources {
    std::string folded;
    std::vector<qsizetype> starts;
    std::vector<qsizetype> ends;
};
FoldedWithSources searchFoldedWithSources(QStringView text);

// A query folded once, for testing many texts.
class SearchQuery {
public:
    // The query as given; trimming is the caller's.
    explicit SearchQuery(QStringView query);

    // A query whose search form is empty is found in every text.
    bool isEmpty() const { return folded_.empty(); }
    const std::string &folded() const { return folded_; }

    // Whether the query occurs in a text given in search form.
    bool foundInFolded(std::string_view folded) const { return firstInFolded(folded).has_value(); }
    // The byte offset of the first occurrence in a text given in search form.
    std::optional<std::size_t> firstInFolded(std::string_view folded, std::size_t from = 0) const;
    // Whether the query occurs in a text (folded here for this one test).
    bool foundIn(QStringView text) const;

private:
    std::string folded_;
};

} // namespace pellum
