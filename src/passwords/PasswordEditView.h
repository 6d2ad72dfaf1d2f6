#pragma once

// The sheet that creates a password entry or edits one: title, website,
// user name, password (shown or hidden, with the generator), one-time-code
// key and notes, an error line, "Vazgeç" and "Kaydet". Every change is
// mirrored into the view state's form session, so a form hidden by the gate
// comes back as it was. While the contents differ from what the form was
// opened with, the sheet cannot be dismissed by closing the window; Escape
// is "Vazgeç", Return (outside the notes) and Ctrl+Return are "Kaydet". An edit that meets an entry changed or deleted elsewhere is kept
// as a separate entry to review.

#include "app/ui/Sheet.h"
#include "app/model/PasswordFormSession.h"

#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace pellum {

class PasswordViewHost;
class StyledButton;
class UIState;

class PasswordEditView : public Sheet {
    Q_OBJECT

public:
    // onCreated receives the id of a newly created entry.
    PasswordEditView(PasswordViewHost &host, UIState &ui, const PasswordFormDraft &form,
        std::function<void(const QString &id)> onCreated = {}, QWidget *parent = nullptr);
    ~PasswordEditView() override;

    const QUuid &formID() const { return form_.id; }
    const PasswordPayload &payload() const { return p_; }
    bool canSave() const;

    // What Return and Ctrl+Return do: "Kaydet" when it is enabled.
    void confirm();
    // Closes the sheet whatever it holds (the session ended elsewhere).
    void closeByOwner();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct PasswordsTestAccess;

    bool hasChanges() const;
    QString heading() const;
    QString errorText() const;
    void save();

    void readFields();
    void setReveal(bool on);
    void mirror();
    // Shows the error line, scrolled into view, with the field at fault
    // (if any) focused and in view too.
    void setError(const QString &text, QWidget *fault = nullptr);

    PasswordViewHost &host_;
    UIState &ui_;
    PasswordFormDraft form_;
    std::function<void(const QString &)> onCreated_;
    PasswordPayload p_;
    bool reveal_ = false;
    bool ownerClosing_ = false;
    QLabel *heading_ = nullptr;
    QLineEdit *title_ = nullptr;
    QLineEdit *url_ = nullptr;
    QLineEdit *username_ = nullptr;
    QLineEdit *password_ = nullptr;
    QLineEdit *otpauth_ = nullptr;
    QPlainTextEdit *notes_ = nullptr;
    QLabel *error_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    StyledButton *revealButton_ = nullptr;
    StyledButton *generate_ = nullptr;
    StyledButton *cancel_ = nullptr;
    StyledButton *save_ = nullptr;
};

} // namespace pellum
