#pragma once

// The first column of the main window: the header, the search-or-command
// field, "Yeni not" and the import menu, the scope rows, the notebooks with
// adding, export and the drop of a dragged note, the top tags, and the
// footer with the notices and the sync row. It follows the model, the view
// state and the open vault, and changes data only through their operations.

#include "app/ui/Theme.h"
#include "mainwindow/NoteDrag.h"
#include "mainwindow/SidebarLogic.h"
#include "vault/DateTexts.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace pellum::sharing {
class ShareManager;
}

namespace pellum {

class AppModel;
class FlowLayout;
class ScopeRowButton;
class SearchCommandButton;
class StyledButton;
class SyncRowWidget;
class TagChipButton;
class UIState;
class Vault;

class Sidebar : public QWidget {
    Q_OBJECT
public:
    Sidebar(AppModel &app, UIState &ui, QWidget *parent = nullptr);
    ~Sidebar() override;

    // The calendar of the "Bugün" count and the sync caption.
    void setDateContext(DateContext context);

    // The notebook whose export was asked for by a row's menu.
    const std::optional<QString> &exportRequest() const { return exportRequest_; }
    void requestExport(const QString &notebook);

Q_SIGNALS:

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct MainWindowTestAccess;

    // Parts, for the window and the tests.
    std::vector<ScopeRowButton *> scopeRowButtons() const;
    std::vector<ScopeRowButton *> notebookRowButtons() const;
    std::vector<TagChipButton *> tagChips() const;
    // "Dışa aktar" of a notebook row: enabled when a vault is open and the
    // notebook holds notes.
    bool canExport(const QString &notebook) const;
    // What a notebook row does with dropped texts and with targeting.
    bool dropOnNotebook(const QStringList &texts, const QString &notebook);
    void setDropTarget(bool targeted, const QString &notebook);

    void build();
    void watchVault();
    void watchShares();
    void refresh();
    void refreshRows();
    void refreshTags();
    void refreshFooter();
    void refreshField();
    void applyAppearance();
    void commitNotebook();
    void showNotebookMenu(const QString &notebook, const QPoint &at);

    AppModel &app_;
    UIState &ui_;
    DateContext context_;
    QPointer<Vault> watched_;
    QPointer<sharing::ShareManager> shares_;
    std::vector<QMetaObject::Connection> vaultConnections_;
    std::optional<SidebarCounts> counts_;

    NotebookField field_;
    DropTarget drop_;
    std::optional<QString> exportRequest_;
    std::optional<Appearance> appliedAppearance_;

    QScrollArea *scroll_ = nullptr;
    QLabel *name_ = nullptr;
    SearchCommandButton *search_ = nullptr;
    StyledButton *newNote_ = nullptr;
    QAbstractButton *import_ = nullptr;
    QMenu *importMenu_ = nullptr;
    QVBoxLayout *scopeBox_ = nullptr;
    QVBoxLayout *notebookBox_ = nullptr;
    StyledButton *addNotebook_ = nullptr;
    QLineEdit *notebookEdit_ = nullptr;
    QWidget *tagSection_ = nullptr;
    FlowLayout *tagFlow_ = nullptr;
    QVBoxLayout *footerBox_ = nullptr;
    std::vector<QWidget *> notices_;
    QStringList noticeTexts_;
    SyncRowWidget *syncRow_ = nullptr;
    std::vector<ScopeRowButton *> scopeButtons_;
    std::vector<ScopeRowButton *> notebookButtons_;
    std::vector<TagChipButton *> chips_;
};

} // namespace pellum
