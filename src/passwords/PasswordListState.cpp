#include "passwords/PasswordListState.h"

#include "vault/TextCompare.h"

namespace pellum {

namespace {

template <typename T, typename Signal>
void assign(PasswordListState *state, T &field, const T &value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(state->*changed)();
}

} // namespace

void PasswordListState::setSearch(const QString &v)
{
    assign(this, search_, v, &PasswordListState::searchChanged);
}

void PasswordListState::setSelection(const PasswordSelection &v)
{
    assign(this, selection_, v, &PasswordListState::selectionChanged);
}

void PasswordListState::setExpansion(const QHash<QString, bool> &v)
{
    assign(this, expansion_, v, &PasswordListState::expansionChanged);
}

void PasswordListState::setConfirmDelete(bool v)
{
    assign(this, confirmDelete_, v, &PasswordListState::confirmDeleteChanged);
}

void PasswordListState::setMergeRequest(std::optional<PasswordMergeRequest> v)
{
    mergeRequest_ = std::move(v);
    Q_EMIT mergeRequestChanged();
}

void PasswordListState::setAlert(const std::optional<QString> &v)
{
    assign(this, alert_, v, &PasswordListState::alertChanged);
}

bool hasSearchText(const QString &search)
{
    return !isBlankOfSpacesAndTabs(search);
}

} // namespace pellum
