/*
 * Each setter but the merge request's hands its member, the new value and the change signal to one
 * shared helper.
 */
#include "passwords/PasswordListState.h"

#include "platform/AssignIfChanged.h"
#include "vault/TextCompare.h"

namespace pellum {

void PasswordListState::setSearch(const QString &v)
{
    assignIfChanged(search_, v, this, &PasswordListState::searchChanged);
}

void PasswordListState::setSelection(const PasswordSelection &v)
{
    assignIfChanged(selection_, v, this, &PasswordListState::selectionChanged);
}

void PasswordListState::setExpansion(const QHash<QString, bool> &v)
{
    assignIfChanged(expansion_, v, this, &PasswordListState::expansionChanged);
}

void PasswordListState::setConfirmDelete(bool v)
{
    assignIfChanged(confirmDelete_, v, this, &PasswordListState::confirmDeleteChanged);
}

void PasswordListState::setMergeRequest(std::optional<PasswordMergeRequest> v)
{
    // A default-made request draws a new id, so asking twice for the same entries still opens a
    // fresh sheet. Storing comes before the signal so that a slot reads the new request; clearing
    // it notifies as well.
    mergeRequest_ = std::move(v);
    Q_EMIT mergeRequestChanged();
}

void PasswordListState::setAlert(const std::optional<QString> &v)
{
    assignIfChanged(alert_, v, this, &PasswordListState::alertChanged);
}

bool hasSearchText(const QString &search)
{
    return !isBlankOfSpacesAndTabs(search);
}

} // namespace pellum
