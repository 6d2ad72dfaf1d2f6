#pragma once

// The sheet of the voice-to-note conversion over the source note's editor:
// one screen per stage of the controller (language, progress, transcript
// and consent, sending, the editable proposed note, failures), each button
// one operation of the controller. It keeps no state of its own beyond the
// title and text typed in the preview. Escape is the current screen's
// cancel button; no button answers Return; the sheet cannot be dismissed
// otherwise: it closes when the controller is idle again.

#include "app/ui/Sheet.h"
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QVBoxLayout;

namespace pellum {

class Callout;
class VoiceConvertController;

class VoiceConvertSheet final : public Sheet {
    Q_OBJECT

public:
    static constexpr int kSize = 560;

    VoiceConvertSheet(VoiceConvertController &controller, std::function<void()> onSaved, QWidget *parent = nullptr);
    ~VoiceConvertSheet() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct VoiceTestAccess;

    // "Tekrar dene": back to the consent screen with the kept transcript,
    // which must be sent again; nothing without one.
    void retry();

    void follow();
    void rebuild();
    void buildProgress(const QString &caption, bool determinate);
    void buildConsent();
    void buildPreview();
    void buildFailure(bool canRetry);
    void buildLanguages();
    void buildPermission();
    QAbstractButton *addCancel(const QString &title, QVBoxLayout *layout);
    void refreshSaveButton();
    void save();
    void showProgress(double fraction);

    QPointer<VoiceConvertController> controller_;
    std::function<void()> onSaved_;
    QVBoxLayout *column_ = nullptr;
    QLabel *heading_ = nullptr;
    QLabel *symbol_ = nullptr;
    QWidget *block_ = nullptr;
    int builtKind_ = -1;
    int builtAppearance_ = -1;

    QAbstractButton *cancel_ = nullptr;
    QAbstractButton *strong_ = nullptr;
    std::vector<QAbstractButton *> languages_;
    QProgressBar *progress_ = nullptr;
    QLabel *caption_ = nullptr;
    QPlainTextEdit *transcript_ = nullptr;
    Callout *warning_ = nullptr;
    QLabel *languageNote_ = nullptr;
    QLabel *body_ = nullptr;
    QLabel *danger_ = nullptr;
    QLineEdit *title_ = nullptr;
    QPlainTextEdit *text_ = nullptr;
};

} // namespace pellum
