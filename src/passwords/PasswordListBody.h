#pragma once

// The password list: a toolbar with the layout switch ("Sitelere göre",
// "Düz liste") and "Seç", and a list view over the rows of the open vault,
// grouped by site or flat, or the flat matches of a search. Rows are applied
// by identity, so scrolling and the highlight survive a change of the vault.
// A click opens an entry, or in selection mode selects it; a group header
// opens or closes its group, and its mark selects the whole group.

#include "passwords/PasswordGroups.h"
#include "passwords/PasswordListIndex.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace pellum {

class PasswordListState;
class PasswordViewHost;
class SegmentButton;
class SegmentedControl;
class StyledButton;
class UIState;
class Vault;

inline constexpr char16_t kBySiteKey[] = u"passwordListBySite";

class PasswordListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { rowRole = Qt::UserRole + 1, rowIDRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The selection the rows tell assistive technology about: in selection
    // mode a group header is its select-all box, checked by how many of its
    // entries are selected.
    void setSelection(const PasswordSelection &selection);
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    const PasswordGroups::Row &row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
    // Takes the new rows keeping the identity of the rows both lists hold:
    // equal rows stay, changed rows are updated in place, one row that
    // moved is moved, and otherwise the differing middle is removed and
    // inserted.
    void apply(std::vector<PasswordGroups::Row> rows);
    // Repaints every row (a change of the selection or the highlight).
    void touchAll();

private:
    friend struct PasswordsTestAccess;

    std::vector<PasswordGroups::Row> rows_;
    PasswordSelection selection_;
};

// The rows to draw: none without a vault; grouped by site without a search
// text when bySite; otherwise the flat list of the search's matches. The
// rows share the index's entries; the index follows the vault first.
std::vector<PasswordGroups::Row> passwordListRows(const Vault *vault, PasswordListIndex &index, bool bySite,
    const QString &search, const QHash<QString, bool> &expansion);

class PasswordListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;
    // What Escape does in the list (the column clears its search); true
    // when it did something, else the key goes on to the window.
    void setEscapeHandler(std::function<bool()> handler) { escape_ = std::move(handler); }
Q_SIGNALS:
    // A press and release on the row, with the x of the release.
    void rowClicked(int row, int x);
    // Return or Enter on the current row.
    void rowActivated(int row);
    // Space on the current row.
    void rowToggled(int row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<bool()> escape_;
};

class PasswordListBody : public QWidget {
    Q_OBJECT

public:
    using OpenEntry = std::function<void(const QString &entryID)>;

    // Without `onOpen` an opened entry becomes the view state's selected
    // password.
    PasswordListBody(PasswordViewHost &host, UIState &ui, PasswordListState &state, QWidget *parent = nullptr);
    ~PasswordListBody() override;

    bool bySite() const;
    void setBySite(bool on);

    SegmentButton *bySiteButton() const { return bySite_; }
    SegmentButton *flatButton() const { return flat_; }
    PasswordListView *listView() const { return list_; }
    PasswordListModel *model() const { return model_; }

    // Rebuilds the rows from the vault and applies them. While a change of
    // many entries is keyed on the thread pool, once that keying is done.
    void refresh();
    // What a click on a row does; x is within the row.
    void clickRow(int row, int x);
    // The keys on the current row: Return opens an entry (selects it in
    // selection mode) or opens and closes a group; Space in selection mode
    // selects an entry or a whole group.
    void activateRow(int row);
    void toggleRow(int row);

private:
    friend struct PasswordsTestAccess;

    void watchVault();
    // A change of the vault's entries: keyed on the thread pool when it
    // brings many entries the list has no keys for, else refreshed at once.
    void passwordsChanged();
    void updateToolbar();
    // Mirrors the selection into the view's selection model, so that
    // selected rows carry the selected state for assistive technology.
    void mirrorSelection();

    PasswordViewHost &host_;
    UIState &ui_;
    PasswordListState &state_;
    QPointer<Vault> watched_;
    QMetaObject::Connection vaultConnection_;
    SegmentedControl *layoutSwitch_ = nullptr;
    SegmentButton *bySite_ = nullptr;
    SegmentButton *flat_ = nullptr;
    StyledButton *select_ = nullptr;
    PasswordListView *list_ = nullptr;
    PasswordListModel *model_ = nullptr;
    PasswordListIndex index_;
    bool keying_ = false;
};

} // namespace pellum
