#pragma once

// The one place that turns the password features' values of the view state
// into window-modal sheets over the main window: the CSV import's result
// sheet for `importOutcome`, the edit form for the open password form
// (hidden while it needs the gate), the import error alert for
// `importError`; and, when the application goes to the background, the
// open form is marked as needing the gate. Closing a sheet writes its value
// back once; a sheet closed because its value changed writes nothing.
// (The gate sheet and the flag-driven import and export sheets have hosts of
// their own.)

#include "app/ui/Sheet.h"
#include "app/model/ImportOutcome.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/Theme.h"
#include "passwords/PasswordEditView.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

class QLabel;
class QScrollArea;

namespace pellum {

class PasswordViewHost;
class StyledButton;
class UIState;

// The result of a CSV import: the counts, the notices and the offer to
// move the plain-text file to the trash.
class ImportResultView : public Sheet {
    Q_OBJECT

public:
    ImportResultView(PasswordViewHost &host, const ImportOutcome &outcome, QWidget *parent = nullptr);
    ~ImportResultView() override;

    const ImportOutcome &outcome() const { return outcome_; }
    void moveFileToTrash();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct PasswordsTestAccess;

    QString trashError() const;
    // Every label's text, top to bottom.
    QStringList texts() const;

    // (Re)builds the content in the current appearance, keeping the state.
    void build();
    void followAppearance();

    PasswordViewHost &host_;
    ImportOutcome outcome_;
    bool trashed_ = false;
    QString trashErrorText_;
    bool building_ = false;
    Appearance built_ = Appearance::light;
    QScrollArea *scroll_ = nullptr;
    StyledButton *trash_ = nullptr;
    // "Dosya çöp kutusuna taşındı." after its check mark.
    QWidget *trashedRow_ = nullptr;
    QLabel *trashError_ = nullptr;
    StyledButton *close_ = nullptr;
    StyledButton *x_ = nullptr;
};

class PasswordSheetHost : public QObject {
    Q_OBJECT

public:
    // Shows the sheets over `window`; lives as long as the window.
    PasswordSheetHost(QWidget *window, PasswordViewHost &host, UIState &ui);
    ~PasswordSheetHost() override;

private:
    friend struct PasswordsTestAccess;

    void followOutcome();
    void followForm();
    void followError();

    QPointer<QWidget> window_;
    PasswordViewHost &host_;
    UIState &ui_;
    QPointer<ImportResultView> result_;
    QPointer<PasswordEditView> form_;
    QPointer<ConfirmSheet> alert_;
};

} // namespace pellum
