/*
 * Shows voice recording and playback and turns clicks into calls on the recorder, player and
 * conversion controllers, which hold the actual state. In both bars a controller signal runs
 * refresh, which reads that state again and picks the page of a stacked widget, while a timer
 * keeps the times current as long as the bar is visible. Theme changes come in through changeEvent
 * and reach the children through applyTheme. The banner and the microphone alert report outcomes,
 * and the controllers' factory methods at the end of each part build these widgets for callers
 * that know only the interfaces.
 */
#include "voice/VoiceViews.h"

#include "ai/AIPolish.h"
#include "app/ui/AppStyle.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "vault/AttachmentError.h"
#include "vault/Vault.h"
#include "voice/VoiceConvertController.h"
#include "voice/VoiceFiles.h"
#include "voice/VoicePlayerController.h"
#include "voice/VoiceRecorderController.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>

namespace pellum {

namespace {

// Four ticks a second, so a shown second is at most about a quarter of a second late.
constexpr int kTickMs = 250;
const QColor kRecordingDot(248, 113, 113);

QLabel *plainLabel(const QString &text, double size, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(size, weight));
    return label;
}

QFont monospacedDigits(double size, QFont::Weight weight)
{
    // Qt 6.4 cannot ask for tabular figures: the theme's font as it is.
    return themeFont(size, weight);
}

// A flat button of the voice views: reached with Tab, never focused by a
// click, its focus ring rounded as the other controls' (not as its fill).
StyledButton *flatButton(const QString &text, const ButtonStyle &style, QWidget *parent)
{
    auto *button = new StyledButton(text, style, parent);
    button->setFocusPolicy(Qt::TabFocus);
    button->setProperty(kFocusRingRadiusProperty, 6.0);
    return button;
}

// The button's flat parts changed by `change`, drawn again.
template <typename Change> void changeFlat(StyledButton *button, Change change)
{
    // Works on a copy and sets it back whole, so parts that the change leaves alone survive. That
    // lets applyTheme own the colours and refresh own the symbol and the opacity of the same
    // button.
    ButtonStyle style = button->buttonStyle();
    change(style);
    button->setButtonStyle(style);
}

Appearance look(const QWidget *w)
{
    return appearanceOf(w);
}

} // namespace

// ---- Spinner -----------------------------------------------------------------

VoiceSpinner::VoiceSpinner(int size, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    // The spinner may lie on top of a button, as in the playback bar; mouse events must pass
    // through to what is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VoiceSpinner::setColour(const QColor &colour)
{
    colour_ = colour;
    update();
}

void VoiceSpinner::showEvent(QShowEvent *)
{
    // A zero id means that no timer runs. Without this check a second show event would start
    // another timer and lose the id of the first, which could then not be killed.
    if (!timer_)
        timer_ = startTimer(80);
}

void VoiceSpinner::hideEvent(QHideEvent *)
{
    if (timer_)
        killTimer(timer_);
    // Back to zero, or the next show event would take the dead id for a running timer and the arc
    // would stand still.
    timer_ = 0;
}

void VoiceSpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timer_)
        return;
    // Twelve steps of 30 degrees make a full turn; at 80 ms a step that takes 960 ms.
    phase_ = (phase_ + 1) % 12;
    update();
}

void VoiceSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the size but is at least 1.5 wide: 16 pixels give about 1.78, while 9
    // pixels would give 1 and are raised to 1.5.
    QPen pen(colour_, std::max(1.5, width() / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // A stroke lies half outside the rectangle it follows, so the arc is inset to keep the line
    // and its round caps from being cut off at the edge.
    const QRectF r = QRectF(rect()).adjusted(pen.widthF(), pen.widthF(), -pen.widthF(), -pen.widthF());
    // Angles are in sixteenths of a degree and positive ones run counter-clockwise, hence the
    // minus for a clockwise turn. Phase 3 starts at -1440, which is -90 degrees; the span of 270
    // degrees leaves a quarter open.
    p.drawArc(r, -phase_ * 30 * 16, 270 * 16);
}

// ---- Recording bar -----------------------------------------------------------

VoiceRecordingBar::VoiceRecordingBar(VoiceRecorderController &recorder, bool compact, QWidget *parent)
    : QWidget(parent)
    , recorder_(&recorder)
    , compact_(compact)
{
    setObjectName(QStringLiteral("voiceRecordingBar"));
    setAccessibleName(QStringLiteral("Ses kaydı"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(14, compact ? 6 : 5, 14, compact ? 6 : 5);
    // The order in which pages are added matters: recording becomes index 0 and saving index 1,
    // and both refresh and showsSaving use these numbers.
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    auto *recording = new QWidget(pages_);
    auto *row = new QHBoxLayout(recording);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // An empty widget that only reserves the place in the row. The red circle is drawn by the
    // bar's paintEvent, which finds this widget by its object name, so the name must stay the same
    // in both places.
    auto *dot = new QWidget(recording);
    dot->setFixedSize(9, 9);
    dot->setObjectName(QStringLiteral("recordingDot"));
    row->addWidget(dot);
    time_ = plainLabel(QStringLiteral("0:00"), 15, QFont::DemiBold, recording);
    time_->setFont(monospacedDigits(15, QFont::DemiBold));
    time_->setObjectName(QStringLiteral("recordingTime"));
    row->addWidget(time_);
    recordingText_ = plainLabel(QStringLiteral("Kaydediliyor"), 13.5, QFont::Normal, recording);
    row->addWidget(recordingText_);
    row->addSpacing(4);
    row->addStretch(1);
    FlatButtonParts cancelParts;
    cancelParts.weight = QFont::Medium;
    // The colour is left invalid here and in the button below; applyTheme sets it at the end of
    // the constructor.
    cancel_
        = flatButton(QStringLiteral("Vazgeç"), ButtonStyle::flat(compact ? 44 : 34, QColor(), cancelParts), recording);
    cancel_->setObjectName(QStringLiteral("cancelRecording"));
    row->addWidget(cancel_);
    FlatButtonParts finishParts;
    finishParts.weight = QFont::DemiBold;
    finishParts.padding = 14;
    finishParts.cornerRadius = compact ? 12 : 8;
    finish_
        = flatButton(QStringLiteral("Bitir"), ButtonStyle::flat(compact ? 44 : 34, QColor(), finishParts), recording);
    finish_->setObjectName(QStringLiteral("finishRecording"));
    row->addWidget(finish_);
    pages_->addWidget(recording);

    auto *saving = new QWidget(pages_);
    auto *srow = new QHBoxLayout(saving);
    srow->setContentsMargins(0, 0, 0, 0);
    srow->setSpacing(10);
    spinner_ = new VoiceSpinner(16, saving);
    srow->addWidget(spinner_);
    savingText_ = plainLabel(QStringLiteral("Ses kaydı kaydediliyor…"), 14, QFont::Normal, saving);
    srow->addWidget(savingText_);
    srow->addStretch(1);
    pages_->addWidget(saving);

    setMinimumHeight(compact ? 56 : 44);
    if (!compact)
        setMaximumWidth(420);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &VoiceRecordingBar::tick);
    // The phase is not touched here. The recorder changes it and the bar follows through
    // phaseChanged.
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (recorder_)
            recorder_->cancel();
    });
    connect(finish_, &QAbstractButton::clicked, this, [this] {
        if (recorder_)
            recorder_->stopAndSave(VoiceStopReason::userStopped);
    });
    connect(&recorder, &VoiceRecorderController::phaseChanged, this, &VoiceRecordingBar::refresh);
    // Must come after all children exist, since applyTheme uses the labels, the spinner and both
    // buttons without checking them. The refresh after it picks the page; the timer normally
    // starts later, from showEvent, as a new bar is not visible yet.
    applyTheme();
    refresh();
}

QSize VoiceRecordingBar::sizeHint() const
{
    QSize s = QWidget::sizeHint();
    s.setHeight(std::max(s.height(), compact_ ? 56 : 44));
    // Outside the compact form the preferred width is held between 360 and 420: a natural width of
    // 300 becomes 360, and one of 500 becomes 420.
    if (!compact_)
        s.setWidth(std::min(420, std::max(s.width(), 360)));
    return s;
}

bool VoiceRecordingBar::showsSaving() const
{
    return pages_->currentIndex() == 1;
}

bool VoiceRecordingBar::isTicking() const
{
    return timer_->isActive();
}

void VoiceRecordingBar::tick()
{
    // The engine gives 0 when nothing records, so the time also starts from zero while the
    // microphone permission is still being asked for.
    const double seconds = recorder_ ? recorder_->engine().currentTime() : 0;
    const QString text = voiceDurationText(seconds);
    // Most ticks fall within the same second and give the same text; those leave the label alone.
    if (time_->text() != text)
        time_->setText(text);
}

void VoiceRecordingBar::refresh()
{
    // Only the saving phase has its own page. Idle, asking for permission and recording all use
    // the recording page, and so does a recorder that is gone.
    const bool saving = recorder_ && recorder_->currentPhase() == VoiceRecorderPhase::saving;
    pages_->setCurrentIndex(saving ? 1 : 0);
    if (!saving && isVisible()) {
        // Updates the time at once, or a bar shown again would display the old time until the
        // first tick 250 ms later.
        tick();
        timer_->start();
    } else {
        timer_->stop();
    }
}

void VoiceRecordingBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A phase change while the bar was hidden left the timer stopped, because refresh starts it
    // only for a visible bar. The widget already counts as visible here, so this call can start
    // it.
    refresh();
}

void VoiceRecordingBar::hideEvent(QHideEvent *event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

void VoiceRecordingBar::changeEvent(QEvent *event)
{
    // applyTheme sets palettes of its own, which come back here.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && !applyingTheme_) {
        // While the flag is set, a nested palette or style change skips this branch and goes
        // straight to the base class, which ends the recursion. The rollback resets the flag on
        // every way out, including an exception.
        const QScopedValueRollback guard(applyingTheme_, true);
        applyTheme();
    }
    QWidget::changeEvent(event);
}

void VoiceRecordingBar::applyTheme()
{
    const Palette &p = Palette::of(look(this));
    setTextColour(time_, p.onBar);
    // The text beside the time uses the same colour at 70 percent opacity, so it follows the theme
    // without a colour of its own.
    QColor soft = p.onBar;
    soft.setAlphaF(0.7);
    setTextColour(recordingText_, soft);
    setTextColour(savingText_, p.onBar);
    spinner_->setColour(p.onBar);
    changeFlat(cancel_, [&p](ButtonStyle &style) { style.iconColor = p.onBar; });
    // The filled button needs two colours that belong together: the accent as its fill and the
    // matching text colour on top. The cancel button has no fill set and takes the bar's own text
    // colour.
    changeFlat(finish_, [&p](ButtonStyle &style) {
        style.iconColor = p.onAccent;
        style.flatParts.fill = p.accent;
    });
    update();
}

void VoiceRecordingBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = Palette::of(look(this));
    const double radius = compact_ ? 18 : 12;
    p.setPen(Qt::NoPen);
    p.setBrush(palette.bar);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    // The dot counts as invisible while the saving page is shown, because the stacked widget hides
    // the other page, so no circle is drawn then.
    if (auto *dot = findChild<QWidget *>(QStringLiteral("recordingDot")); dot && dot->isVisible()) {
        // The dot's position is relative to its page, not to the bar. Mapping it here keeps the
        // circle in place whatever margins the layouts add.
        const QRect r(dot->mapTo(this, QPoint(0, 0)), dot->size());
        p.setBrush(kRecordingDot);
        p.drawEllipse(r);
    }
}

// ---- Notice banner -----------------------------------------------------------

VoiceNoticeBanner::VoiceNoticeBanner(const QString &text, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("voiceBanner"));
    setMaximumWidth(460);
    const Palette &p = Palette::of(look(this));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 6, 8);
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(QStringLiteral("microphone"), 14, p.accent, devicePixelRatioF()));
    icon->setContentsMargins(0, 2, 0, 0);
    row->addWidget(icon, 0, Qt::AlignTop);
    text_ = plainLabel(text, 13.5, QFont::Normal, this);
    // A long notice wraps and makes the banner taller instead of wider than its maximum of 460;
    // the icon and the close button stay aligned with the top.
    text_->setWordWrap(true);
    text_->setObjectName(QStringLiteral("noticeText"));
    setTextColour(text_, p.ink);
    row->addWidget(text_, 1, Qt::AlignTop);
    FlatButtonParts closeParts;
    closeParts.symbol = QStringLiteral("x");
    closeParts.symbolSize = 11;
    closeParts.minWidth = 28;
    auto *close = flatButton(QString(), ButtonStyle::flat(28, p.textSecondary, closeParts), this);
    close->setAccessibleName(QStringLiteral("Bildirimi kapat"));
    close->setObjectName(QStringLiteral("dismiss"));
    close_ = close;
    row->addWidget(close, 0, Qt::AlignTop);
    // The click does not hide or delete the banner itself; that is left to the caller's function,
    // which may be empty.
    connect(close, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss)
            dismiss();
    });
}

QString VoiceNoticeBanner::text() const
{
    return text_->text();
}

void VoiceNoticeBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = Palette::of(look(this));
    // A one pixel line is centred on its path. The half pixel inset puts it on whole pixels and
    // keeps its outer half inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(palette.border, 1));
    p.setBrush(palette.surface);
    p.drawRoundedRect(r, 14, 14);
}

QWidget *makeVoiceNoticeBanner(const QString &text, std::function<void()> dismiss, QWidget *parent)
{
    return new VoiceNoticeBanner(text, std::move(dismiss), parent);
}

// ---- Microphone alert --------------------------------------------------------

QString microphoneAlertMessage()
{
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty())
        name = QStringLiteral("Pellum");
    return QStringLiteral("Ses kaydetmek için sistem ayarlarından ") + name
        + QStringLiteral(" uygulamasına mikrofon izni ver.");
}

void attachVoicePermissionAlert(VoiceRecorderController &recorder, QWidget *host, const QString &owner)
{
    if (!host)
        return;
    QPointer<VoiceRecorderController> watched(&recorder);
    // The lambda exists twice, once in the connection and once for the direct call below. The
    // shared pointer lets both copies see the same sheet, and the QPointer inside turns null when
    // that sheet is destroyed, so a later refusal can be shown again.
    auto shown = std::make_shared<QPointer<ConfirmSheet>>();
    auto show = [watched, host, owner, shown] {
        // Several hosts can listen to one recorder. Only the one whose owner was refused shows the
        // alert, and not a second time while its sheet still exists.
        if (!watched || watched->deniedOwner() != owner || *shown)
            return;
        // This system has no settings page for the microphone: "Ayarları
        // aç" only closes the alert.
        *shown = askConfirmation(host, kMicrophoneAlertTitle, microphoneAlertMessage(),
            { ConfirmButton { QStringLiteral("Ayarları aç"), ConfirmRole::action, QStringLiteral("openSettings") } },
            [watched](int) {
                // The answer's index is ignored. Clearing the refused owner keeps a host attached
                // later under the same owner from showing this refusal again.
                if (watched && watched->deniedOwner())
                    watched->setDeniedOwner(std::nullopt);
            });
    };
    // With the host as context the connection ends when the host is destroyed, so the plain host
    // pointer held by the lambda is not used after that.
    QObject::connect(&recorder, &VoiceRecorderController::deniedOwnerChanged, host, show);
    // Covers a refusal that came before this host was attached and whose signal it therefore
    // missed.
    show();
}

QWidget *VoiceRecorderController::makeRecordingBar(bool compact, QWidget *parent)
{
    return new VoiceRecordingBar(*this, compact, parent);
}

void VoiceRecorderController::attachPermissionAlert(QWidget *host, const QString &owner)
{
    attachVoicePermissionAlert(*this, host, owner);
}

// ---- Playback bar ------------------------------------------------------------

VoicePlaybackBar::VoicePlaybackBar(VoicePlayerController &player, QString noteID, AttachmentMeta meta, bool canDelete,
    bool compact, std::function<void(const QString &)> toast, QWidget *parent)
    : QWidget(parent)
    , player_(&player)
    , noteID_(std::move(noteID))
    , meta_(std::move(meta))
    , canDelete_(canDelete)
    , compact_(compact)
    , toast_(std::move(toast))
{
    setObjectName(QStringLiteral("voicePlaybackBar"));
    setAccessibleName(meta_.name);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 6, canDelete ? 2 : 12, 6);
    stack->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(compact ? 10 : 12);
    stack->addLayout(row);

    const int side = compact ? 40 : 32;
    FlatButtonParts playParts;
    playParts.minWidth = compact ? 44 : 32;
    playParts.cornerRadius = side / 2.0;
    // Disabled while loading, but dimmed only while the recorder is busy.
    playParts.dimWhenDisabled = false;
    auto *play = flatButton(QString(), ButtonStyle::flat(compact ? 44 : 32, QColor(), playParts), this);
    play->setObjectName(QStringLiteral("playPause"));
    play_ = play;
    playSpinner_ = new VoiceSpinner(14, play);
    // The spinner is in no layout, so it is centred by hand from the button's size hint: a hint of
    // 44 by 44 puts the 14 pixel spinner at 15, 15.
    playSpinner_->move((play->sizeHint().width() - 14) / 2, (play->sizeHint().height() - 14) / 2);
    playSpinner_->hide();
    row->addWidget(play);

    // Holds three pages of which one shows at a time: loading text, problem or times with the
    // slider. They are selected by widget pointer, so their order does not matter here.
    middle_ = new QStackedWidget(this);
    loading_ = plainLabel(QStringLiteral("Ses hazırlanıyor…"), 13.5, QFont::Normal, middle_);
    loading_->setObjectName(QStringLiteral("loadingText"));
    middle_->addWidget(loading_);
    problemRow_ = new QWidget(middle_);
    {
        auto *line = new QHBoxLayout(problemRow_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        problemIcon_ = new QLabel(problemRow_);
        line->addWidget(problemIcon_);
        problem_ = plainLabel(QString(), 13.5, QFont::Normal, problemRow_);
        problem_->setObjectName(QStringLiteral("problemText"));
        line->addWidget(problem_, 1);
    }
    middle_->addWidget(problemRow_);
    timeRow_ = new QWidget(middle_);
    auto *times = new QHBoxLayout(timeRow_);
    times->setContentsMargins(0, 0, 0, 0);
    times->setSpacing(8);
    position_ = plainLabel(QStringLiteral("0:00"), 12.5, QFont::Normal, timeRow_);
    position_->setFont(monospacedDigits(12.5, QFont::Normal));
    position_->setObjectName(QStringLiteral("position"));
    times->addWidget(position_);
    slider_ = new QSlider(Qt::Horizontal, timeRow_);
    slider_->setObjectName(QStringLiteral("scrubber"));
    slider_->setAccessibleName(QStringLiteral("Konum"));
    slider_->setTracking(true);
    times->addWidget(slider_, 1);
    duration_ = plainLabel(QStringLiteral("--:--"), 12.5, QFont::Normal, timeRow_);
    duration_->setFont(monospacedDigits(12.5, QFont::Normal));
    duration_->setObjectName(QStringLiteral("duration"));
    times->addWidget(duration_);
    middle_->addWidget(timeRow_);
    row->addWidget(middle_, 1);

    // "Nota dönüştür": only where the note may be changed and this build
    // converts recordings; shown while a key is stored and a vault is open.
    conversion_ = canDelete ? player.conversion() : nullptr;
    if (conversion_) {
        FlatButtonParts convertParts;
        convertParts.symbol = QStringLiteral("wand");
        convertParts.padding = 4;
        convertParts.fontSize = 13.5;
        convertParts.weight = QFont::Medium;
        auto *convert = flatButton(
            QStringLiteral("Nota dönüştür"), ButtonStyle::flat(compact ? 44 : 32, QColor(), convertParts), this);
        convert->setObjectName(QStringLiteral("convertRecording"));
        convert_ = convert;
        // In the compact form the button gets a line of its own below, aligned right. Otherwise it
        // joins the main row further down.
        if (compact) {
            auto *under = new QHBoxLayout;
            under->setContentsMargins(0, 0, 10, 0);
            under->addStretch(1);
            under->addWidget(convert);
            stack->addLayout(under);
        }
        connect(convert, &QAbstractButton::clicked, this, [this] {
            // The bar may go away once the conversion starts: keep what is needed.
            const QPointer<VoicePlayerController> playing = player_;
            const QPointer<VoiceConvertController> conversion = conversion_;
            const QString source = noteID_;
            const AttachmentMeta recording = meta_;
            // Playback ends before the conversion begins. Each pointer is tested right before its
            // use, since the stop may already have side effects.
            if (playing)
                playing->stop();
            if (conversion)
                conversion->begin(source, recording);
        });
        // A changed key hint can change the answer of canConvert, so refresh must decide again
        // whether the button is visible.
        if (AIPolish *polish = conversion_->polish())
            connect(polish, &AIPolish::keyHintChanged, this, &VoicePlaybackBar::refresh);
    }
    // Layouts keep the order of insertion: adding the button here puts it after the times and
    // before the trash button.
    if (convert_ && !compact)
        row->addWidget(convert_);
    if (canDelete) {
        FlatButtonParts trashParts;
        trashParts.symbol = QStringLiteral("trash");
        trashParts.symbolSize = 15;
        trashParts.minWidth = compact ? 44 : 32;
        auto *trash = flatButton(QString(), ButtonStyle::flat(compact ? 44 : 32, QColor(), trashParts), this);
        trash->setAccessibleName(QStringLiteral("Sesi sil"));
        trash->setToolTip(QStringLiteral("Sesi sil"));
        trash->setObjectName(QStringLiteral("deleteRecording"));
        trash_ = trash;
        row->addWidget(trash);
        connect(trash, &QAbstractButton::clicked, this, &VoicePlaybackBar::askDelete);
    }
    setMinimumHeight(compact ? 56 : 48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &VoicePlaybackBar::tick);
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (player_)
            player_->toggle(noteID_, meta_);
    });
    // Values in milliseconds; the player is told only when the drag ends.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
        // For example 90500 becomes 90.5 seconds. While scrub_ holds a value, refreshTimes shows
        // it instead of the player's position, so ticks during a drag do not pull the label back.
        scrub_ = value / 1000.0;
        position_->setText(voiceDurationText(*scrub_));
        slider_->setAccessibleDescription(position_->text());
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        // A press and release without any movement leaves no scrub value, and then there is
        // nothing to seek to.
        if (!scrub_)
            return;
        const double at = *scrub_;
        // Cleared before the seek, after its value was copied: a refresh set off by the seek then
        // already shows the player's position and not the finished drag.
        scrub_.reset();
        if (player_)
            player_->seek(noteID_, meta_, at);
        refreshTimes();
    });
    connect(&player, &VoicePlayerController::stateChanged, this, &VoicePlaybackBar::refresh);
    connect(&player, &VoicePlayerController::currentChanged, this, &VoicePlaybackBar::refresh);
    connect(&player, &VoicePlayerController::problemsChanged, this, &VoicePlaybackBar::refresh);
    connect(&player, &VoicePlayerController::knownDurationsChanged, this, &VoicePlaybackBar::refresh);
    // A player may have no recorder. Where there is one, its phase is followed so the controls can
    // be blocked or freed without waiting for a tick.
    if (VoiceRecorderController *recorder = player.recorder())
        connect(recorder, &VoiceRecorderController::phaseChanged, this, &VoicePlaybackBar::refresh);
    applyTheme();
    refresh();
}

QString VoicePlaybackBar::playSymbol() const
{
    // Asks whether the spinner would show if the button did, so the answer is also right while the
    // whole bar is hidden.
    if (playSpinner_->isVisibleTo(play_))
        return QStringLiteral("spinner");
    return play_->buttonStyle().flatParts.symbol;
}

bool VoicePlaybackBar::isTicking() const
{
    return timer_->isActive();
}

void VoicePlaybackBar::tick()
{
    // A blocking rule that changed without the recorder's phase (or with
    // no recorder to follow) shows on the next tick.
    if (player_ && player_->isBlocked() != blockedShown_)
        refresh();
    else
        refreshTimes();
}

void VoicePlaybackBar::refresh()
{
    if (!player_)
        return;
    // One player serves many recordings. Its state concerns this bar only when the current ID is
    // this recording's; otherwise the bar shows the play symbol.
    const bool current = player_->currentID() == meta_.id;
    const bool loading = current && player_->state() == VoicePlayerState::loading;
    const bool playing = current && player_->state() == VoicePlayerState::playing;
    const bool blocked = player_->isBlocked();
    // Remembered so that tick can compare it with the present rule and run the full refresh only
    // when it differs.
    blockedShown_ = blocked;
    // While loading the symbol is empty, because the spinner takes its place on the button. The
    // colours set by applyTheme stay as they are.
    changeFlat(play_, [&](ButtonStyle &style) {
        style.flatParts.symbol = loading
            ? QString()
            : (playing ? QStringLiteral("player-pause-filled") : QStringLiteral("player-play-filled"));
        style.flatParts.opacity = blocked ? 0.45 : 1;
    });
    playSpinner_->setVisible(loading);
    play_->setEnabled(!loading && !blocked);
    play_->setAccessibleName(loading ? QStringLiteral("Ses hazırlanıyor")
                                     : (playing ? QStringLiteral("Duraklat") : QStringLiteral("Oynat")));
    if (convert_) {
        convert_->setVisible(conversion_ && conversion_->canConvert());
        convert_->setEnabled(!blocked);
        changeFlat(convert_, [blocked](ButtonStyle &style) { style.flatParts.opacity = blocked ? 0.45 : 1; });
    }

    const auto problem = player_->problems().constFind(meta_.id);
    // Loading comes first, so a new attempt hides the problem of an earlier one. A recorded
    // problem in turn replaces the times and the slider.
    if (loading) {
        middle_->setCurrentWidget(loading_);
    } else if (problem != player_->problems().constEnd()) {
        problem_->setText(*problem);
        middle_->setCurrentWidget(problemRow_);
    } else {
        middle_->setCurrentWidget(timeRow_);
    }
    refreshTimes();
}

void VoicePlaybackBar::refreshTimes()
{
    const bool rowShown = middle_->currentWidget() == timeRow_ && isVisible();
    // Starting a running QTimer begins its interval anew. Without the check, refreshes arriving
    // faster than every 250 ms would keep pushing the next tick away.
    if (rowShown && !timer_->isActive())
        timer_->start();
    else if (!rowShown)
        timer_->stop();
    if (!player_)
        return;
    const std::optional<double> d = player_->duration(meta_);
    const double at = scrub_ ? *scrub_ : player_->position(meta_);
    // With no known length the range is still 0.01 seconds, so the slider runs from 0 to 10 and is
    // not empty.
    const double range = std::max(0.01, d.value_or(0));
    // Keeps the handle within the recording: a position of 70 in a length of 65.2 gives 65.2, thus
    // 65200 on the slider. An unknown length gives 0.
    const double shown = std::max(0.0, std::min(d.value_or(0), at));
    slider_->setEnabled(d.has_value() && !player_->isBlocked());
    // While the handle is held down, range and value are left alone, or each tick would pull it
    // back to the playing position.
    if (!slider_->isSliderDown()) {
        // Keeps the slider from announcing this change to its listeners as if somebody had moved
        // it.
        const QSignalBlocker quiet(slider_);
        slider_->setRange(0, int(std::llround(range * 1000)));
        // Rounding an infinite or undefined number gives no dependable integer, so such a value
        // counts as 0.
        slider_->setValue(int(std::llround((std::isfinite(shown) ? shown : 0) * 1000)));
    }
    position_->setText(voiceDurationText(at));
    // The slider's own value is a number of milliseconds; assistive tools get the readable time in
    // addition.
    slider_->setAccessibleDescription(position_->text());
    duration_->setText(d ? voiceDurationText(*d) : QStringLiteral("--:--"));
}

void VoicePlaybackBar::askDelete()
{
    // A second click while the question is still open does nothing.
    if (confirm_)
        return;
    QPointer<VoicePlaybackBar> self(this);
    confirm_
        = askConfirmation(this, QStringLiteral("Ses kaydı silinsin mi?"), QStringLiteral("Bu işlem geri alınamaz."),
            { ConfirmButton { QStringLiteral("Sil"), ConfirmRole::destructive, QStringLiteral("confirmDelete") } },
            [self](int chosen) {
                // Index 0 is the only button passed in, the one that deletes. Every other answer
                // leaves the recording in place.
                if (self && chosen == 0)
                    self->deleteRecording();
            });
}

void VoicePlaybackBar::deleteRecording()
{
    // The bar may go away with the note's change: keep what is needed.
    const QPointer<VoicePlayerController> player = player_;
    const QString noteID = noteID_;
    const QString id = meta_.id;
    const std::function<void(const QString &)> toast = toast_;
    if (!player)
        return;
    // Stops playback before the attachment goes, but only if it is this recording that is loaded;
    // another one keeps playing.
    if (player->currentID() == id)
        player->stop();
    bool removed = false;
    // With no open vault nothing is tried and removed stays false, so this case ends in the same
    // message as a removal that throws. Success shows no message.
    if (Vault *vault = player->currentVault()) {
        try {
            vault->removeAttachment(noteID, id);
            removed = true;
        } catch (const std::exception &) {
            // Reported below.
            removed = false;
        }
    }
    if (!removed && toast)
        toast(QStringLiteral("Ses kaydı silinemedi."));
}

void VoicePlaybackBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void VoicePlaybackBar::hideEvent(QHideEvent *event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

void VoicePlaybackBar::changeEvent(QEvent *event)
{
    // applyTheme sets palettes of its own, which come back here.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && !applyingTheme_) {
        const QScopedValueRollback guard(applyingTheme_, true);
        applyTheme();
    }
    QWidget::changeEvent(event);
}

void VoicePlaybackBar::applyTheme()
{
    const Palette &p = Palette::of(look(this));
    // The soft accent circle behind the symbol.
    changeFlat(play_, [&p](ButtonStyle &style) {
        style.iconColor = p.accent;
        style.flatParts.fill = p.accentSoft;
    });
    playSpinner_->setColour(p.accent);
    setTextColour(loading_, p.textSecondary);
    setTextColour(problem_, p.textSecondary);
    // A pixmap has its colour drawn in, so unlike the label texts it must be made again for each
    // theme and for the present pixel ratio.
    problemIcon_->setPixmap(
        symbolPixmap(QStringLiteral("alert-triangle"), 14, p.textSecondary, devicePixelRatioF()));
    setTextColour(position_, p.textSecondary);
    setTextColour(duration_, p.textTertiary);
    // The trash and convert buttons exist only under conditions set in the constructor, so both
    // are tested here, unlike the other children.
    if (trash_)
        changeFlat(trash_, [&p](ButtonStyle &style) { style.iconColor = p.textSecondary; });
    if (convert_)
        changeFlat(convert_, [&p](ButtonStyle &style) { style.iconColor = p.accent; });
    // Starts from the slider's present palette so that only the highlight colour changes.
    QPalette sp = slider_->palette();
    sp.setColor(QPalette::Highlight, p.accent);
    slider_->setPalette(sp);
    update();
}

void VoicePlaybackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = Palette::of(look(this));
    p.setPen(QPen(palette.border, 1));
    p.setBrush(palette.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

QWidget *VoicePlayerController::makePlaybackBar(const QString &noteID, const AttachmentMeta &meta, bool canDelete,
    bool compact, std::function<void(const QString &)> toast, QWidget *parent)
{
    // Every call builds a new bar, which belongs to the parent if one is given. Several bars can
    // share this player, each tied to its own note and attachment.
    return new VoicePlaybackBar(*this, noteID, meta, canDelete, compact, std::move(toast), parent);
}

} // namespace pellum
