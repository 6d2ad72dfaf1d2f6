#pragma once

// The shared notes of the account in the main window's middle column: open
// invitations first under a counting caption, then the accepted shared
// notes (under "Notlar" only when invitations stand above them), or an
// empty state with the manager's problem or a hint. Cards are painted by a
// delegate inside a QListView; the rows are rebuilt only when the share
// manager publishes.

#include "sharing/ShareManager.h"
#include "sharing/SharingEnvironment.h"
#include "sharing/SharingLook.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

class QLabel;

namespace pellum {
struct SharingTestAccess;
} // namespace pellum

namespace pellum::sharing {

class NoticeBox;

// What one card shows.
struct SharedCardTexts {
    QString title;
    QString date;
    QString preview;
    QString ownerPill; // accented: "2 kişiyle" or the owner's address
    QString rolePill; // plain: "Sahip", "Okuyabilir", "Düzenleyebilir"
    QString mark; // a warning pill: "Güncellenemedi" while the last refresh refused the share
    friend bool operator==(const SharedCardTexts &, const SharedCardTexts &) = default;
};

SharedCardTexts sharedCardTexts(const ShareManager::SharedNote &note, const DateContext &dates);

// One row of the list: a caption or a shared note.
struct SharedListRow {
    enum class Kind { caption, note };
    Kind kind = Kind::note;
    QString caption; // as given, shown in capitals
    QString id;
    SharedCardTexts card;
    bool topCaption = true; // the first caption has less space above it
};

class SharedNotesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IDRole = Qt::UserRole + 1, KindRole };

    explicit SharedNotesModel(QObject *parent = nullptr);
    void setNotes(const std::vector<ShareManager::SharedNote> &notes, const DateContext &dates);
    const std::vector<SharedListRow> &rows() const { return rows_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::vector<SharedListRow> rows_;
};

class SharedNoteCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using SelectedID = std::function<std::optional<QString>()>;
    SharedNoteCardDelegate(SelectedID selected, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    SelectedID selected_;
};

class SharedNotesList : public QWidget {
    Q_OBJECT
public:
    explicit SharedNotesList(SharingEnvironment env, QWidget *parent = nullptr);

    SharedNotesModel *rowsModel() const { return model_; }
    QWidget *emptyState() const { return empty_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct pellum::SharingTestAccess;

    // The empty state's text, or empty while notes are listed.
    QString emptyText() const;
    // What the last refresh refused, above the list; empty when hidden.
    QString refusedText() const;

    void rebuild();
    void applyColours();

    SharingEnvironment env_;
    AppearanceMemo look_;
    QListView *list_ = nullptr;
    SharedNotesModel *model_ = nullptr;
    QWidget *empty_ = nullptr;
    QLabel *emptySymbol_ = nullptr;
    QLabel *emptyLabel_ = nullptr;
    NoticeBox *refused_ = nullptr;
};

} // namespace pellum::sharing
