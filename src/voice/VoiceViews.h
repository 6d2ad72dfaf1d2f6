#pragma once

// The views of voice notes: the dark bar of a running recording (time,
// "Vazgeç", "Bitir"; a spinner while saving), the notice card of the main
// window, the microphone alert, and the card of one voice attachment with
// play and pause, the position slider and deleting after a confirmation.
// They keep no state of their own beyond a drag of the slider.

#include "app/ui/StyledButton.h"
#include "vault/AttachmentMeta.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QSlider;
class QStackedWidget;
class QTimer;

namespace pellum {

class VoiceConvertController;
class VoicePlayerController;
class VoiceRecorderController;

// A small spinning arc.
class VoiceSpinner final : public QWidget {
public:
    VoiceSpinner(int size, QWidget *parent = nullptr);
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QColor colour_;
    int timer_ = 0;
    int phase_ = 0;
};

class VoiceRecordingBar final : public QWidget {
    Q_OBJECT

public:
    VoiceRecordingBar(VoiceRecorderController &recorder, bool compact, QWidget *parent = nullptr);

    bool isCompact() const { return compact_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct VoiceTestAccess;

    bool showsSaving() const;
    // The time row's refresh runs only while it is shown.
    bool isTicking() const;
    void tick();

    void refresh();
    void applyTheme();
    // Set while applyTheme runs: the palettes it sets do not call it again.
    bool applyingTheme_ = false;

    QPointer<VoiceRecorderController> recorder_;
    bool compact_;
    QStackedWidget *pages_;
    QLabel *time_;
    QLabel *recordingText_;
    QLabel *savingText_;
    VoiceSpinner *spinner_;
    StyledButton *cancel_;
    StyledButton *finish_;
    QTimer *timer_;
};

class VoiceNoticeBanner final : public QWidget {
    Q_OBJECT

public:
    VoiceNoticeBanner(const QString &text, std::function<void()> dismiss, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct VoiceTestAccess;

    QString text() const;

    QLabel *text_;
    StyledButton *close_;
};

// Watches the recorder for the host and shows "Mikrofon izni yok" while the
// refused owner is the host's; closing it clears the refused owner.
void attachVoicePermissionAlert(VoiceRecorderController &recorder, QWidget *host, const QString &owner);
inline const QString kMicrophoneAlertTitle = QStringLiteral("Mikrofon izni yok");
QString microphoneAlertMessage();

class VoicePlaybackBar final : public QWidget {
    Q_OBJECT

public:
    VoicePlaybackBar(VoicePlayerController &player, QString noteID, AttachmentMeta meta, bool canDelete, bool compact,
        std::function<void(const QString &)> toast, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct VoiceTestAccess;

    // "player-play-filled", "player-pause-filled" or "spinner".
    QString playSymbol() const;
    bool isTicking() const;
    void tick();
    // Runs the delete after the confirmation.
    void deleteRecording();

    void refresh();
    void refreshTimes();
    void applyTheme();
    // Set while applyTheme runs: the palettes it sets do not call it again.
    bool applyingTheme_ = false;
    void askDelete();

    QPointer<VoicePlayerController> player_;
    QString noteID_;
    AttachmentMeta meta_;
    bool canDelete_;
    bool compact_;
    std::function<void(const QString &)> toast_;
    std::optional<double> scrub_;
    StyledButton *play_;
    VoiceSpinner *playSpinner_;
    QStackedWidget *middle_;
    QLabel *loading_;
    QWidget *problemRow_;
    QLabel *problemIcon_;
    QLabel *problem_;
    QWidget *timeRow_;
    QLabel *position_;
    QSlider *slider_;
    QLabel *duration_;
    StyledButton *trash_ = nullptr;
    StyledButton *convert_ = nullptr;
    QPointer<VoiceConvertController> conversion_;
    QTimer *timer_;
    QPointer<QWidget> confirm_;
    bool blockedShown_ = false;
};

// The main window's voice-notice banner.
QWidget *makeVoiceNoticeBanner(const QString &text, std::function<void()> dismiss, QWidget *parent);

} // namespace pellum
