#pragma once

// What can be done with the password list's selection: the bar below the
// list while selection mode is on (the count, "Tümünü seç", "Vazgeç", "Sil",
// "Birleştir"), the trash confirmation, the merge sheet and the list's
// alert. Trashing and merging pass the password gate. Only ids of live
// entries count: ids of entries trashed or purged meanwhile are neither
// counted nor trashed nor merged.

#include "app/ui/ConfirmSheet.h"
#include "passwords/PasswordListState.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;

namespace pellum {

class PasswordListState;
class PasswordViewHost;
class StyledButton;
class UIState;

class PasswordSelectionActions : public QWidget {
    Q_OBJECT

public:
    // The sheet a merge request opens (the ids, the handler of its outcome);
    // tests give their own.
    using MergeSheetFactory = std::function<QDialog *(
        const QSet<QString> &ids, std::function<void(PasswordMergeOutcome)> onMerged, QWidget *parent)>;

    PasswordSelectionActions(PasswordViewHost &host, UIState &ui, PasswordListState &state, QWidget *parent = nullptr);
    ~PasswordSelectionActions() override;

    void setMergeSheetFactory(MergeSheetFactory factory) { makeMergeSheet_ = std::move(factory); }

    void selectAllListed();
    void endSelection();
    void requestDelete();
    void requestMerge();
    void mergeFinished(const PasswordMergeOutcome &outcome);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct PasswordsTestAccess;

    // The ids of the selected live entries, in vault order.
    QStringList selectedIDs() const;
    void trashSelected();

    void refresh();
    void followConfirm();
    void followAlert();
    void followMergeRequest();
    void watchVault();

    PasswordViewHost &host_;
    UIState &ui_;
    PasswordListState &state_;
    MergeSheetFactory makeMergeSheet_;
    QMetaObject::Connection vaultConnection_;
    QLabel *count_ = nullptr;
    StyledButton *selectAll_ = nullptr;
    StyledButton *cancel_ = nullptr;
    StyledButton *delete_ = nullptr;
    StyledButton *merge_ = nullptr;
    QPointer<ConfirmSheet> confirmation_;
    QPointer<ConfirmSheet> alert_;
    QPointer<QDialog> mergeSheet_;
};

} // namespace pellum
