#pragma once

// The owner's sheet of the people in a share: their status, their role
// (changed with the role picker), their safety code (one open at a time)
// and their removal after a confirmation; "Kişi ekle" swaps the share sheet
// in for the list. The members are read from the share manager at every
// publish; only the rows in view exist as widgets, each kept for its member
// and updated in place, so a press on a row survives a publish.

#include "sharing/ShareManager.h"
#include "sharing/SharingEnvironment.h"
#include "sharing/SharingLook.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace pellum {
class ConfirmSheet;
class StyledButton;
struct SharingTestAccess;
} // namespace pellum

namespace pellum::sharing {

class MemberListView;
class SafetyCodeView;
class ShareNoteSheet;
class ShareRolePicker;
class SharingSheet;

class ShareMembersSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMostMembersToAdd = 50;

    ShareMembersSheet(SharingEnvironment env, QString shareID, QWidget *parent = nullptr);
    ~ShareMembersSheet() override;

    // Closes the dialog around the sheet (set by the dialog).
    std::function<void()> dismiss;

    // The rows in view (in member order), for the tests and the shots.
    struct Row {
        QString userId;
        QLabel *email = nullptr;
        QLabel *status = nullptr;
        ShareRolePicker *picker = nullptr;
        StyledButton *code = nullptr;
        StyledButton *remove = nullptr;
        SafetyCodeView *codeView = nullptr;
        QWidget *divider = nullptr;
    };
    ShareNoteSheet *shareSheet() const { return adding_; }

    void toggleCode(const QString &userId);
    void askRemoval(const ShareManager::Member &member);
    void changeRole(const ShareManager::Member &member, ShareRole role);

Q_SIGNALS:
    void busyChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class MemberListView;
    friend struct pellum::SharingTestAccess;

    bool isBusy() const;
    QString error() const;
    bool isAdding() const { return adding_ != nullptr; }
    // Every member of the share, shown or not.
    int memberCount() const;
    QAbstractScrollArea *memberList() const;
    ConfirmSheet *confirmation() const;

    void membersPublished();
    void refreshControls();
    // The member an operation acts on, for the keyboard's way back: the
    // controls of every row are disabled while it runs, and the focus
    // falls out of them.
    struct ActedOn {
        QString userId;
        bool removed = false;
    };
    void perform(const QString &success, QFuture<void> operation, ActedOn actedOn);
    // After the operation on `actedOn` (the `index`th member), while the
    // sheet's window is active: the focus, where it fell (`fallen`, "Tamam",
    // the list or nowhere), goes to the member's chosen role, or for a
    // removed member to the "… çıkar" of the row that took its place (else
    // the one before, else "Kişi ekle", else "Tamam").
    void focusAfter(const ActedOn &actedOn, int index, const QWidget *fallen);
    // The error line under the list; empty hides it.
    void showError(const QString &text);
    void setBusy(bool busy);
    void showAdding(bool adding);
    void applyColours();

    SharingEnvironment env_;
    QString shareID_;
    int running_ = 0;
    std::optional<QString> openCode_;
    AppearanceMemo look_;
    QStackedWidget *stack_ = nullptr;
    QWidget *listPage_ = nullptr;
    QLabel *icon_ = nullptr;
    QLabel *title_ = nullptr;
    MemberListView *list_ = nullptr;
    NoticeBox *error_ = nullptr;
    StyledButton *add_ = nullptr;
    StyledButton *done_ = nullptr;
    ShareNoteSheet *adding_ = nullptr;
    std::vector<Row> rows_;
    QPointer<ConfirmSheet> confirm_;
};

// Opens the members sheet of the share over the window of `parent`.
SharingSheet *openMembersSheet(SharingEnvironment env, const QString &shareID, QWidget *parent);

} // namespace pellum::sharing
