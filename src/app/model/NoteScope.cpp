/*
 * Defines equality and hashing of scopes so that they agree, as hash containers require. The name
 * counts only for notebook and tag, and is hashed in NFC so that canonically equivalent spellings
 * share a hash.
 */
#include "app/model/NoteScope.h"

#include "vault/TextCompare.h"

namespace pellum {

namespace {

bool carriesName(NoteScope::Kind kind)
{
    return kind == NoteScope::Kind::notebook || kind == NoteScope::Kind::tag;
}

} // namespace

bool operator==(const NoteScope &a, const NoteScope &b)
{
    if (a.kind_ != b.kind_)
        return false;
    return !carriesName(a.kind_) || plainTextEqual(a.name_, b.name_);
}

size_t qHash(const NoteScope &scope, size_t seed)
{
    const size_t kind = ::qHash(static_cast<int>(scope.kind_), seed);
    if (!carriesName(scope.kind_))
        return kind;
    return ::qHash(scope.name_.normalized(QString::NormalizationForm_C), kind);
}

} // namespace pellum
