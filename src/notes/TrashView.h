#pragma once

// The trash column: the trashed notes and password entries with the days
// left before the vault removes them, a restore button and a permanent
// delete behind a confirmation. Trashed passwords stay behind a closed box
// with their count until the user reveals them; revealing, restoring and
// deleting a password first pass the password gate unless a check succeeded
// within its grace window. The view writes nothing itself: restoring and
// deleting go through the vault, gate checks through a GateRequest in the
// view state. The lists are read from the vault again after every change
// of its notes or passwords.

#include "vault/Date.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace pellum {

class AppModel;
class ConfirmSheet;
class UIState;
class Vault;

// Whole days left of the 30 days an item stays in the trash, rounded up and
// never below 0 (more than 30 for a date in the future).
qint64 trashDaysLeft(Date trashedAt, Date now);
// "12 gün kaldı"
QString trashDaysLeftText(Date trashedAt, Date now);

class TrashView : public QScrollArea {
    Q_OBJECT
public:
    struct PurgeTarget {
        QString id;
        QString title; // as the row shows it
        bool isPassword = false;
        friend bool operator==(const PurgeTarget &, const PurgeTarget &) = default;
    };

    TrashView(AppModel &app, UIState &ui, QWidget *parent = nullptr);
    ~TrashView() override;

    // The title of the confirmation for a target.
    static QString purgeTitle(const QString &title);

    // The buttons' operations.
    void restoreNote(const QString &id);
    void restorePassword(const QString &id);
    void askPurgePassword(const QString &id, const QString &title);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend struct NotesTestAccess;

    // The clock of the countdown (the system's unless replaced).
    void setNow(std::function<Date()> now);
    // The confirmation while it is open.
    ConfirmSheet *purgeDialog() const;
    void askPurgeNote(const QString &id, const QString &title);
    void revealPasswords();
    void purgeConfirmed();
    void cancelPurge();
    // Builds the content again from the vault now (it is otherwise rebuilt
    // once the event loop runs after a change).
    void rebuildNow();

    void attachVault();
    void scheduleRebuild();
    void rebuild();
    void setPasswordsOpen(bool open);
    // Runs the action at once within the grace window, else asks the gate.
    void guarded(const QString &reason, std::function<void()> action);
    void setPurgeTarget(std::optional<PurgeTarget> target);
    QWidget *noteRow(const QString &id, const QString &title, const QString &line);
    QWidget *passwordRow(const QString &id, const QString &title, const QString &line);
    QWidget *row(const QString &title, const QString &line, std::function<void()> restore, std::function<void()> purge);

    AppModel &app_;
    UIState &ui_;
    std::function<Date()> now_;
    QPointer<Vault> vault_;
    QWidget *content_;
    QVBoxLayout *stack_;
    bool passwordsOpen_ = false;
    bool rebuildPending_ = false;
    std::optional<PurgeTarget> purgeTarget_;
    QPointer<ConfirmSheet> dialog_;
};

} // namespace pellum
