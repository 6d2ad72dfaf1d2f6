#pragma once

// The header above the password list: "Parolalar", the count of live
// entries and of those to review, and the import (a choice between a
// password CSV and one-time codes), export and add controls. Add and import
// act at once within the gate's grace window and otherwise place a gate
// request; export always asks. The header only sets flags and requests of
// the view state; the sheets they open are hosted elsewhere.

#include "app/ui/ConfirmSheet.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace pellum {

class PasswordViewHost;
class StyledButton;
class UIState;
class Vault;

class PasswordListHeader : public QWidget {
    Q_OBJECT

public:
    PasswordListHeader(PasswordViewHost &host, UIState &ui, bool large, QWidget *parent = nullptr);
    ~PasswordListHeader() override;

    QLabel *titleLabel() const { return title_; }
    QLabel *captionLabel() const { return caption_; }

    void chooseImport();
    void importPasswords();
    void importCodes();
    void exportPasswords();
    void addPassword();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct PasswordsTestAccess;

    // "12 parola · 3 gözden geçirilecek", or "0 parola" without a vault.
    QString caption() const;
    bool isNarrow() const;

    void refresh();
    void watchVault();
    void fitImportButton();

    PasswordViewHost &host_;
    UIState &ui_;
    QMetaObject::Connection vaultConnection_;
    QLabel *title_ = nullptr;
    QLabel *caption_ = nullptr;
    StyledButton *import_ = nullptr;
    StyledButton *narrowImport_ = nullptr;
    StyledButton *export_ = nullptr;
    StyledButton *add_ = nullptr;
    QPointer<ConfirmSheet> choice_;
};

// "N parola", and " · M gözden geçirilecek" when M > 0.
QString passwordCountCaption(qsizetype entries, qsizetype toReview);

} // namespace pellum
