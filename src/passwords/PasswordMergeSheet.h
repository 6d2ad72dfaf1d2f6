#pragma once

// The sheet that merges 2 to 20 selected password entries into one: the
// records step (the entries, the one that stays marked, the warnings), one
// choice step for every field whose values differ, and the review, which
// saves through the vault after the password gate. The plan is built from
// the entries as stored when the sheet opens and again on "Yeniden başla";
// the vault re-checks them on save and writes nothing when they changed.
// The sheet closes without writing on "Vazgeç", "Geri" at the first step,
// and when the application goes to the background or the vault locks. The
// review never shows a password; a password is shown on its card only after
// the gate.

#include "app/ui/Sheet.h"
#include "access/GateSheet.h"
#include "passwords/PasswordListState.h"
#include "vault/PasswordMerge.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pellum {

class PasswordViewHost;
class StyledButton;

class PasswordMergeSheet : public Sheet {
    Q_OBJECT

public:
    PasswordMergeSheet(PasswordViewHost &host, QSet<QString> ids, std::function<void(PasswordMergeOutcome)> onMerged,
        QWidget *parent = nullptr);
    ~PasswordMergeSheet() override;

    void loadPlan();
    void goBack();
    void mergeTapped();
    void save();
    void selectJoined(PasswordMerge::Field field);

    const std::optional<QString> &failure() const { return failure_; }
    const std::optional<QString> &writeError() const { return writeError_; }

    StyledButton *cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct PasswordsTestAccess;

    void goForward();
    void selectOption(PasswordMerge::Field field, int index);
    void toggleReveal(const QString &password);
    int stepCount() const;
    QString stepText() const; // "Adım 1/3"
    QString stepTitle() const;
    // Every label's text in the step area, top to bottom.
    QStringList contentTexts() const;
    // The step area's buttons by text ("Göster", "Gizle").
    QList<StyledButton *> contentButtons(const QString &text) const;
    // The cards of a choice step, in order.
    QList<QWidget *> choiceCards() const;

    void render();
    QWidget *recordsStep();
    QWidget *fieldStep(PasswordMerge::Field field);
    QWidget *reviewStep();
    // Shows the choice and the revealed passwords on the choice step that
    // is up; false when the step on screen is another one.
    bool updateFieldStep();
    void askGate(const QString &reason, std::function<void()> action);

    PasswordViewHost &host_;
    QSet<QString> ids_;
    std::function<void(PasswordMergeOutcome)> onMerged_;
    std::optional<PasswordMerge::Plan> plan_;
    std::optional<QString> failure_;
    int step_ = 0;
    PasswordMerge::Choices choices_;
    QSet<QString> revealed_;
    bool changed_ = false;
    std::optional<QString> writeError_;
    QPointer<GateSheet> gate_;
    bool rendering_ = false;
    // Counts the plans loaded: a choice step is only updated in place for
    // the plan and the step it was built for, in the same appearance.
    int planNumber_ = 0;
    struct BuiltStep {
        int plan = -1;
        int step = -1;
        int appearance = -1;
        friend bool operator==(const BuiltStep &, const BuiltStep &) = default;
    };
    BuiltStep built_;
    // The option cards of the choice step on screen, by option (the joined
    // card last), each with its mark and, for passwords, its value and
    // reveal button.
    struct OptionCard {
        QPointer<QWidget> card;
        QPointer<QLabel> mark;
        QPointer<QLabel> value;
        QPointer<StyledButton> reveal;
        QString password;
        bool joined = false;
        int index = 0;
    };
    std::vector<OptionCard> cards_;

    QLabel *stepLabel_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QWidget *header_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *footer_ = nullptr;
    StyledButton *back_ = nullptr;
    StyledButton *cancel_ = nullptr;
    StyledButton *primary_ = nullptr;
    QWidget *failureBox_ = nullptr;
    QLabel *failureLabel_ = nullptr;
    StyledButton *close_ = nullptr;
};

// "Başlık", "Web sitesi", …
QString mergeFieldLabel(PasswordMerge::Field field);
// Issuer · account · algorithm · digits " hane" · period " sn", or
// "Tanınmayan kod"; never the secret.
QString codeDescription(const QString &stored);

} // namespace pellum
