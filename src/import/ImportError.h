#pragma once

// The failure of an import that the user is told about: one of the kinds
// of the import, with the Turkish text the sheet shows (`message`) and a
// short English one for logs (`what`). Each import gives the texts of its
// kinds in one table, `ImportError<Kind>::texts`, declared next to its kinds
// and defined with its code.

#include <QString>

#include <exception>
#include <utility>
#include <vector>

namespace pellum {

template <typename KindType> class ImportError : public std::exception {
public:
    using Kind = KindType;

    struct Text {
        const char *what;
        QString message;
    };
    // The texts of the kinds, and those of a kind not among them.
    struct Texts {
        std::vector<std::pair<Kind, Text>> kinds;
        Text otherwise;
    };
    static const Texts texts;

    explicit ImportError(Kind kind)
        : kind_(kind)
    { }
    Kind kind() const { return kind_; }
    QString message() const { return text().message; }
    const char *what() const noexcept override { return text().what; }

    friend bool operator==(const ImportError &a, const ImportError &b) { return a.kind_ == b.kind_; }

private:
    const Text &text() const noexcept
    {
        for (const auto &[kind, text] : texts.kinds) {
            if (kind == kind_)
                return text;
        }
        return texts.otherwise;
    }

    Kind kind_;
};

} // namespace pellum
