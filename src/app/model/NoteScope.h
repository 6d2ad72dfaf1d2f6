#pragma once

// What the main window's middle column lists.

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>

namespace pellum {

class NoteScope {
public:
    enum class Kind { all, pinned, today, trash, passwords, shared, notebook, tag };

    NoteScope() = default;

    static NoteScope all() { return NoteScope(Kind::all); }
    static NoteScope pinned() { return NoteScope(Kind::pinned); }
    static NoteScope today() { return NoteScope(Kind::today); }
    static NoteScope trash() { return NoteScope(Kind::trash); }
    static NoteScope passwords() { return NoteScope(Kind::passwords); }
    static NoteScope shared() { return NoteScope(Kind::shared); }
    static NoteScope notebook(QString name) { return NoteScope(Kind::notebook, std::move(name)); }
    static NoteScope tag(QString name) { return NoteScope(Kind::tag, std::move(name)); }

    Kind kind() const { return kind_; }
    // The notebook's name or the tag; empty for the other kinds.
    const QString &name() const { return name_; }

    // Same kind and, for notebook and tag, canonically equivalent names.
    friend bool operator==(const NoteScope &a, const NoteScope &b);
    friend size_t qHash(const NoteScope &scope, size_t seed);

private:
    explicit NoteScope(Kind kind, QString name = {})
        : kind_(kind)
        , name_(std::move(name))
    { }

    Kind kind_ = Kind::all;
    QString name_;
};

} // namespace pellum

template <> struct std::hash<pellum::NoteScope> {
    std::size_t operator()(const pellum::NoteScope &scope) const noexcept { return qHash(scope, 0); }
};
