#pragma once

// The page on which the user shares a note with another account, or adds
// another account to a shared note: type the address, look the person up,
// compare the safety code, pick the role, confirm. The note editor shows it
// in a window-modal dialog that cannot be dismissed while a request runs;
// the members sheet shows it in place of its member list.

#include "app/model/EditorFeatures.h"
#include "app/ui/Sheet.h"
#include "app/ui/SegmentedControl.h"
#include "sharing/ShareManager.h"
#include "sharing/SharingEnvironment.h"
#include "sharing/SharingLook.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace pellum {
class StyledButton;
struct SharingTestAccess;
} // namespace pellum

namespace pellum::sharing {

class SafetyCodeView;

// "Düzenleyebilir" or "Okuyabilir": two exclusive checkable buttons at
// their natural size. Never offers the owner role.
class ShareRolePicker : public SegmentedControl {
    Q_OBJECT
public:
    explicit ShareRolePicker(QWidget *parent = nullptr);
    // Shows the role without reporting it.
    void setRole(ShareRole role);

Q_SIGNALS:
    // The user picked a role (also the one already shown).
    void roleChosen(ShareRole role);

private:
    friend struct pellum::SharingTestAccess;

    ShareRole role_ = ShareRole::write;
    SegmentButton *write_ = nullptr;
    SegmentButton *read_ = nullptr;
};

class ShareNoteSheet : public QWidget {
    Q_OBJECT
public:
    // With `onClose` the page calls it instead of closing its dialog.
    ShareNoteSheet(SharingEnvironment env, ShareTarget target, std::function<void()> onClose,
        std::function<void(std::optional<QString>)> onDone, QWidget *parent = nullptr);

    // Closes the dialog around the page (set by the dialog).
    std::function<void()> dismiss;

    bool isBusy() const { return busy_; }

    QLabel *titleLabel() const { return title_; }

    void submit();
    void cancel();

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend struct pellum::SharingTestAccess;

    QString error() const;
    void findPerson();

    void setBusy(bool busy);
    void setError(const QString &text);
    void setCompared(bool verified);
    void close();
    void applyColours();
    void refresh();

    SharingEnvironment env_;
    ShareTarget target_;
    std::function<void()> onClose_;
    std::function<void(std::optional<QString>)> onDone_;
    ShareRole role_ = ShareRole::write;
    std::optional<ShareManager::Person> found_;
    bool busy_ = false;
    // The keyboard focus was in the sheet when a request began.
    bool focusBeforeBusy_ = false;

    AppearanceMemo look_;
    QLabel *icon_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *notice_ = nullptr;
    QLineEdit *email_ = nullptr;
    QLabel *roleCaption_ = nullptr;
    ShareRolePicker *picker_ = nullptr;
    QVBoxLayout *body_ = nullptr;
    SafetyCodeView *code_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    NoticeBox *error_ = nullptr;
    StyledButton *cancel_ = nullptr;
    StyledButton *primary_ = nullptr;
};

// A window-modal dialog around one page; Escape and closing the window are
// refused while the page says it is busy. It takes the size of the page's
// content within the screen, and grows with it.
class SharingSheet : public Sheet {
    Q_OBJECT
public:
    SharingSheet(QWidget *page, std::function<bool()> busy, QWidget *parent = nullptr);
    void reject() override;
    void fitToContent();

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::function<bool()> busy_;
    bool fitted_ = false;
};

// The content of a page grew or shrank: the layouts up to the window take
// its new size, and a sharing dialog around it fits itself again.
void refitSheet(QWidget *inside);

// Opens the share sheet for the target over the window of `parent`;
// `done` runs once when it closes: with the new share id after a share was
// created, else with none.
SharingSheet *openShareSheet(SharingEnvironment env, const ShareTarget &target,
    std::function<void(std::optional<QString>)> done, QWidget *parent);

} // namespace pellum::sharing
