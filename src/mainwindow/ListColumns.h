#pragma once

// The middle columns for the shared notes and the passwords: their frames
// with heading, search and empty state. The password column holds the
// password views' header, list and selection bar; the shared notes' list
// comes from the sharing views.

#include "app/ui/Theme.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace pellum {

class AppModel;
class PasswordListBody;
class PasswordListHeader;
class PasswordListState;
class PasswordSelectionActions;
class PasswordViewHost;
class SearchField;
class StyledButton;
class UIState;
namespace sharing {
class ShareManager;
}

// Draws the middle columns' background and keeps its labels in the
// palette's colours.
class ColumnFrame : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Called when the appearance the column is drawn in changed.
    virtual void applyAppearance(const Palette &palette) = 0;

private:
    std::optional<Appearance> applied_;
};

class SharedListColumn : public ColumnFrame {
    Q_OBJECT
public:
    SharedListColumn(AppModel &app, UIState &ui, QWidget *parent = nullptr);
    // Where the list of shared notes goes.
    QWidget *listSlot() const { return slot_; }

protected:
    void applyAppearance(const Palette &palette) override;

private:
    friend struct MainWindowTestAccess;

    QString countText() const;

    void refresh();

    AppModel &app_;
    UIState &ui_;
    QLabel *title_ = nullptr;
    QLabel *count_ = nullptr;
    StyledButton *sync_ = nullptr;
    QWidget *slot_ = nullptr;
    QPointer<sharing::ShareManager> shares_;
};

class PasswordListColumn : public ColumnFrame {
    Q_OBJECT
public:
    PasswordListColumn(AppModel &app, UIState &ui, QWidget *parent = nullptr);
    // Where the list of entries goes.
    QWidget *listSlot() const { return slot_; }
    PasswordListHeader *header() const { return header_; }
    PasswordSelectionActions *selectionActions() const { return actions_; }

protected:
    void applyAppearance(const Palette &palette) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct MainWindowTestAccess;

    // The empty-state text, or empty while entries are listed.
    QString emptyText() const;
    // The empty state's import: at once within the gate's grace window,
    // else through a gate request.
    void importFromCSV();

    void refresh();

    AppModel &app_;
    UIState &ui_;
    QLabel *title_ = nullptr;
    SearchField *search_ = nullptr;
    QWidget *slot_ = nullptr;
    QWidget *emptyBox_ = nullptr;
    QLabel *empty_ = nullptr;
    StyledButton *import_ = nullptr;
    PasswordViewHost *host_ = nullptr;
    PasswordListState *state_ = nullptr;
    PasswordListHeader *header_ = nullptr;
    PasswordListBody *list_ = nullptr;
    PasswordSelectionActions *actions_ = nullptr;
    QVBoxLayout *body_ = nullptr;
    QMetaObject::Connection vaultConnection_;
};

} // namespace pellum
