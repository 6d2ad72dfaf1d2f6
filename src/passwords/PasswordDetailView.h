#pragma once

// The page of one password entry in the detail column: its initial, title
// and site, the review notice, the fields card (user name, password masked
// until revealed, website with its open button, the live one-time code),
// the notes, where it came from, and the move to the trash. Revealing,
// copying, editing, marking as reviewed and starting the trash pass the
// password gate; hiding the password and opening the site do not. A gated
// action reads the vault again when it runs. The password is masked again
// when the page hides and whenever the application goes to the background.

#include "app/ui/ConfirmSheet.h"
#include "passwords/TOTPRow.h"
#include "vault/PasswordEntry.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pellum {

class Callout;
class PasswordViewHost;
class StyledButton;
class UIState;
class Vault;
struct TOTP;

class PasswordDetailView : public QWidget {
    Q_OBJECT

public:
    PasswordDetailView(PasswordViewHost &host, UIState &ui, const QString &entryID, QWidget *parent = nullptr);
    ~PasswordDetailView() override;

    const QString &entryID() const { return entryID_; }

    void requestEdit();
    void markReviewed();
    void copyPassword(const QString &password);
    void copyField(const std::optional<QString> &text, const QString &shown, bool sensitive, const QString &toast);
    void copyCurrentCode(const TOTP &totp);
    void requestTrash();
    void moveToTrash();

protected:
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct PasswordsTestAccess;

    void toggleReveal();
    // The widget named by its accessible name ("Parolayı göster",
    // "Kullanıcı adı kopyala", "Siteyi aç", …), for tests and shots.
    StyledButton *button(const QString &accessibleName) const;
    // The text shown in the row of the caption ("Kullanıcı adı", "Parola",
    // "Web sitesi", "Tek kullanımlık kod (otpauth, tanınmadı)").
    QString valueText(const QString &caption) const;
    QStringList texts() const; // every label's text, top to bottom

    void rebuild();
    void watchVault();
    void setReveal(bool on);
    QWidget *buildPage(const PasswordEntry &entry);
    QWidget *buildMissing();

    PasswordViewHost &host_;
    UIState &ui_;
    QString entryID_;
    bool reveal_ = false;
    bool missing_ = false;
    bool building_ = false;
    QPointer<Vault> watched_;
    QMetaObject::Connection vaultConnection_;
    // Shows the revealed state on the page that is up.
    void showReveal();

    QScrollArea *scroll_ = nullptr;
    QPointer<QWidget> page_;
    // What the page was built from: the same entry in the same appearance
    // keeps its widgets, so a press whose release comes after a change of
    // the vault still lands on the button it began on.
    std::optional<PasswordEntry> shownEntry_;
    int shownAppearance_ = -1;
    // The parts that revealing changes.
    QPointer<QLabel> passwordValue_;
    QPointer<StyledButton> eye_;
    QPointer<QLabel> codeKeyValue_;
    QPointer<TOTPRow> codeRow_;
    QPointer<ConfirmSheet> confirmation_;
};

} // namespace pellum
