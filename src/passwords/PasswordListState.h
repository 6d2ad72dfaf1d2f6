#pragma once

// The view state of the password column, shared by the list, its header and
// the selection actions: the search text, the multi-selection, the groups
// the user opened or closed, the trash confirmation, the merge request and
// the list's alert. Writing a value equal to the current one notifies no
// one; a merge request notifies on every write. Main thread only.

#include "passwords/PasswordGroups.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace pellum {

struct PasswordMergeRequest {
    QUuid id = QUuid::createUuid(); // new for every request: a fresh sheet
    QSet<QString> ids;
};

// What a finished merge hands back: the entry that remains and how many
// went to the trash.
struct PasswordMergeOutcome {
    QString survivor;
    int trashed = 0;
};

class PasswordListState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QString &search() const { return search_; }
    const PasswordSelection &selection() const { return selection_; }
    const QHash<QString, bool> &expansion() const { return expansion_; }
    bool confirmDelete() const { return confirmDelete_; }
    const std::optional<PasswordMergeRequest> &mergeRequest() const { return mergeRequest_; }
    const std::optional<QString> &alert() const { return alert_; }

    void setSearch(const QString &v);
    void setSelection(const PasswordSelection &v);
    void setExpansion(const QHash<QString, bool> &v);
    void setConfirmDelete(bool v);
    void setMergeRequest(std::optional<PasswordMergeRequest> v);
    void setAlert(const std::optional<QString> &v);

    // Selection mode off, nothing selected.
    void endSelection() { setSelection({}); }

Q_SIGNALS:
    void searchChanged();
    void selectionChanged();
    void expansionChanged();
    void confirmDeleteChanged();
    void mergeRequestChanged();
    void alertChanged();

private:
    QString search_;
    PasswordSelection selection_;
    QHash<QString, bool> expansion_;
    bool confirmDelete_ = false;
    std::optional<PasswordMergeRequest> mergeRequest_;
    std::optional<QString> alert_;
};

// Trimmed of spaces and tabs (not line breaks), the search is not empty.
bool hasSearchText(const QString &search);

} // namespace pellum
