/*
 * Turns the gate's requirement into one panel and reports when it is satisfied. A change of the
 * gate runs through requirementChanged() into rebuild(), which replaces the panel only when
 * something it shows differs. A change of the foreground at most opens a biometric prompt that was
 * postponed. The prompt's outcome returns through a coroutine to applyOutcome(), while the PIN
 * panels signal straight to succeedOnce(). These paths meet at latch_, which lets one success out
 * until a new requirement other than none arms it again.
 */
#include "access/PasswordGateView.h"

#include "access/MasterPasswordCheckView.h"
#include "access/PINEntryView.h"
#include "access/PINSetupView.h"
#include "access/PasswordGateWidgets.h"
#include "app/ui/Callout.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace pellum {

namespace {

using Requirement = PasswordGate::Requirement;

// A plain text button in the accent colour, across the full width.
class PlainAccentButton : public QAbstractButton {
public:
    PlainAccentButton(const QString &text, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setFont(themeFont(14.5, QFont::Medium));
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    // The vertical policy is Fixed, so the layout uses this height as it stands: a font 18 pixels
    // high gives 44, one 50 pixels high gives 50.
    QSize sizeHint() const override
    {
        return { fontMetrics().horizontalAdvance(text()) + 8, std::max(44, fontMetrics().height()) };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        painter.setPen(windowPalette(this).accent);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

PasswordGateView::PasswordGateView(PasswordGateContext &context, QString reason, bool cancellable, QWidget *parent)
    : QWidget(parent)
    , context_(&context)
    , gate_(&context.gate())
    , reason_(std::move(reason))
    , cancellable_(cancellable)
{
    // Both baselines are taken before the signals are connected, so a later signal counts as a
    // change only if the value really moved.
    lastRequirement_ = gate_->requirement();
    lastForeground_ = context.isPromptForeground();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *tile = new GateSymbol(QStringLiteral("shield-lock"), &Palette::accent, 20, QSize(44, 44), this);
    tile->setTile(&Palette::accentSoft, 12);
    header->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    titleLabel_ = wrappingLabel(QString(), 19, QFont::DemiBold, &Palette::ink, this);
    texts->addWidget(titleLabel_);
    auto *reasonLabel = wrappingLabel(reason_, 13.5, QFont::Normal, &Palette::textSecondary, this);
    texts->addWidget(reasonLabel);
    header->addLayout(texts, 1);
    if (cancellable_) {
        const Palette &palette = windowPalette(this);
        closeButton_ = new StyledButton(QString(), ButtonStyle::icon(36, palette.textSecondary), this);
        closeButton_->setIcon(symbolIcon(QStringLiteral("x"), palette.textSecondary));
        closeButton_->setIconSize(QSize(15, 15));
        closeButton_->setAccessibleName(QStringLiteral("Vazgeç"));
        // Clicking the button leaves the keyboard focus where it was, and Tab passes over it;
        // Escape is the way to cancel from the keyboard.
        closeButton_->setFocusPolicy(Qt::NoFocus);
        connect(closeButton_, &QAbstractButton::clicked, this, &PasswordGateView::cancelled);
        header->addWidget(closeButton_, 0, Qt::AlignVCenter);
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        // Escape acts while the focus is in this view or a child of it, not elsewhere in the
        // window.
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, &PasswordGateView::cancelled);
    }
    column->addLayout(header);

    contentLayout_ = new QVBoxLayout;
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(contentLayout_);

    messageLabel_ = wrappingLabel(QString(), 13.5, QFont::Normal, &Palette::textSecondary, this);
    messageLabel_->hide();
    column->addWidget(messageLabel_);

    connect(gate_, &PasswordGate::changed, this, &PasswordGateView::requirementChanged);
    connect(&context, &PasswordGateContext::foregroundChanged, this, &PasswordGateView::foregroundChanged);
    // Forced, because content_ starts as progress with an empty notice: a requirement of none
    // would compare as already shown and leave contentWidget_ null.
    rebuild(true);
}

PasswordGateView::~PasswordGateView() = default;

// none shares the title of authenticate, so the heading does not flicker and titleChanged stays
// silent while a success is handed on.
QString PasswordGateView::title(const Requirement &requirement)
{
    switch (requirement.kind) {
    case Requirement::Kind::setupPIN:
        return QStringLiteral("Parola PIN'i oluştur");
    case Requirement::Kind::unavailable:
        return QStringLiteral("Şu anda doğrulanamıyor");
    case Requirement::Kind::masterPassword:
        return QStringLiteral("Ana parola gerekli");
    case Requirement::Kind::authenticate:
    case Requirement::Kind::none:
        break;
    }
    return QStringLiteral("Doğrulama gerekli");
}

QString PasswordGateView::biometryName(platform::BiometryKind kind)
{
    switch (kind) {
    case platform::BiometryKind::fingerprint:
        return QStringLiteral("Parmak izi");
    case platform::BiometryKind::face:
        return QStringLiteral("Yüz tanıma");
    case platform::BiometryKind::iris:
        return QStringLiteral("İris tanıma");
    case platform::BiometryKind::none:
        break;
    }
    return QStringLiteral("Biyometri");
}

// An unknown kind gets the fingerprint symbol, although biometryName() falls back to the general
// word.
QString PasswordGateView::biometrySymbol(platform::BiometryKind kind)
{
    switch (kind) {
    case platform::BiometryKind::face:
        return QStringLiteral("face-id");
    case platform::BiometryKind::iris:
        return QStringLiteral("eye-check");
    case platform::BiometryKind::fingerprint:
    case platform::BiometryKind::none:
        break;
    }
    return QStringLiteral("fingerprint");
}

QString PasswordGateView::title() const
{
    return titleLabel_->text();
}

platform::BiometryKind PasswordGateView::biometryKind() const
{
    return gate_ ? gate_->biometrics().biometryType() : platform::BiometryKind::none;
}

// ---- Events -------------------------------------------------------------------

void PasswordGateView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again after hiding or minimising; shown_ limits the focus change and the
    // automatic prompt to the first one.
    if (!shown_) {
        shown_ = true;
        // The user came here to type a PIN or password: the keys go to it
        // at once, not to whatever kept the focus before.
        if (contentWidget_)
            contentWidget_->setFocus(Qt::OtherFocusReason);
        comeOnScreen();
    }
}

void PasswordGateView::comeOnScreen()
{
    if (!gate_ || !context_)
        return;
    QPointer<PasswordGateView> self(this);
    // Should this call make the gate emit changed, requirementChanged() runs inside it, and a
    // receiver of succeeded() may delete this view.
    gate_->checkBiometryChange();
    // self is tested first, since the other two are members and may be read only while the view
    // exists.
    if (!self || !gate_ || !context_)
        return;
    const bool foreground = context_->isPromptForeground();
    lastForeground_ = foreground;
    // In the background the prompt is postponed, not dropped. The requirement is not looked at
    // here, because it may be another one by the time foregroundChanged() takes this up.
    promptPending_ = !foreground;
    if (foreground && gate_->requirement() == Requirement::authenticate(true) && !usePIN_)
        startBiometricPrompt();
}

void PasswordGateView::requirementChanged()
{
    if (!gate_)
        return;
    const Requirement now = gate_->requirement();
    // An equal requirement still goes on to rebuild(), since the lockout or the notice may have
    // changed without it.
    if (!(now == lastRequirement_)) {
        lastRequirement_ = now;
        if (now == Requirement::none()) {
            QPointer<PasswordGateView> self(this);
            // A receiver may close and delete the view here, so self is checked before rebuild()
            // touches a member.
            succeedOnce();
            if (!self)
                return;
        } else {
            // The gate asks for something again, so the next success has to be reported even if an
            // earlier one already was.
            latch_.fired = false;
        }
    }
    rebuild();
}

void PasswordGateView::foregroundChanged()
{
    if (!context_ || !gate_)
        return;
    const bool foreground = context_->isPromptForeground();
    // The signal stands for two states, so the combined value can stay the same: leaving the
    // background while a sticky note has the focus is still false.
    if (foreground == lastForeground_)
        return;
    lastForeground_ = foreground;
    if (promptPending_ && foreground) {
        // Cleared even if no prompt follows: only the first return to the foreground may open one
        // unasked, later ones leave it to the button.
        promptPending_ = false;
        if (gate_->requirement() == Requirement::authenticate(true) && !usePIN_)
            startBiometricPrompt();
    }
}

void PasswordGateView::succeedOnce()
{
    if (latch_.fired)
        return;
    // Set before the signal goes out, so a receiver that leads back here cannot cause a second
    // one. A correct PIN may arrive both from the entry and as the requirement none; the first to
    // come is reported.
    latch_.fired = true;
    Q_EMIT succeeded();
}

// ---- Biometrics ---------------------------------------------------------------

void PasswordGateView::startBiometricPrompt()
{
    // One prompt at a time. The flag and not the button carries this, because a rebuild can
    // replace or remove the button while the prompt is open.
    if (bioInFlight_ || !gate_)
        return;
    bioInFlight_ = true;
    if (biometricButton_)
        biometricButton_->setEnabled(false);
    // The returned task is dropped on purpose: a QCoro coroutine starts at the call and runs on
    // without it.
    prompt(this, gate_, reason_);
}

// Static, with its arguments held in the coroutine frame, so the view may be deleted while the
// prompt is open; its outcome is then discarded. The gate is used before the first suspension,
// right after startBiometricPrompt() has tested it.
QCoro::Task<void> PasswordGateView::prompt(QPointer<PasswordGateView> view, QPointer<PasswordGate> gate, QString reason)
{
    QCoro::Task<BiometricGateOutcome> check = gate->authenticateWithBiometrics(reason);
    const BiometricGateOutcome outcome = co_await check;
    if (view)
        view->applyOutcome(outcome);
}

// Handles the outcome first and releases bioInFlight_ last, so a panel built during the switch
// still counts the prompt as running. Emitting the success may delete the view, hence the check of
// self in between.
void PasswordGateView::applyOutcome(BiometricGateOutcome outcome)
{
    QPointer<PasswordGateView> self(this);
    switch (outcome) {
    case BiometricGateOutcome::success:
        succeedOnce();
        break;
    case BiometricGateOutcome::usePIN:
        chooseUsePIN(true);
        break;
    case BiometricGateOutcome::cancelled:
        setMessage(QStringLiteral("Doğrulama iptal edildi. Tekrar deneyebilir ya da PIN kullanabilirsin."));
        break;
    case BiometricGateOutcome::needsMasterPassword:
        // Only the old message is removed here. The master-password panel appears through
        // rebuild() once the gate's requirement asks for it.
        setMessage(std::nullopt);
        break;
    }
    if (!self)
        return;
    bioInFlight_ = false;
    // The pointer is read afresh: chooseUsePIN() may just have replaced the panel, and rebuild()
    // nulls the pointer when the new one has no such button.
    if (biometricButton_)
        biometricButton_->setEnabled(true);
}

// The choice shows only while biometrics are offered; under any other requirement contentFor()
// ignores it and rebuild() finds nothing to replace.
void PasswordGateView::chooseUsePIN(bool usePIN)
{
    usePIN_ = usePIN;
    rebuild();
}

// The label lies outside contentLayout_, so a message survives a change of panel until it is
// replaced or cleared with nullopt.
void PasswordGateView::setMessage(std::optional<QString> message)
{
    message_ = std::move(message);
    messageLabel_->setText(message_.value_or(QString()));
    messageLabel_->setVisible(message_.has_value());
}

// ---- Content ------------------------------------------------------------------

QString PasswordGateView::unavailableText(const std::optional<platform::KeychainError> &problem)
{
    const QString unreadable = QStringLiteral("Parola kapısının kayıtları şu anda okunamıyor.");
    if (problem) {
        using platform::KeychainError;
        const KeychainError locked = KeychainError::status(platform::kKeychainInteractionNotAllowed);
        // A prompt that was dismissed, or could not be shown, leaves the
        // keyring locked just the same.
        if (*problem == locked || problem->kind() == KeychainError::Kind::cancelled)
            return unreadable + u' ' + locked.message();
        if (*problem == KeychainError::status(platform::kKeychainNotAvailable))
            return unreadable + u' ' + problem->message();
    }
    // Reached without a known problem and for errors not singled out above, where the general
    // advice stands in for the keyring's own text.
    return unreadable + QStringLiteral(" Cihazın kilidini açıp tekrar dene.");
}

// usePIN_ counts only where biometrics are offered: authenticate(true) gives biometricChoice, or
// pinWithSwitch once the PIN was chosen, while authenticate(false) gives pinOnly either way.
PasswordGateView::Content PasswordGateView::contentFor(const Requirement &requirement) const
{
    switch (requirement.kind) {
    case Requirement::Kind::none:
        return Content::progress;
    case Requirement::Kind::setupPIN:
        return Content::setupPIN;
    case Requirement::Kind::masterPassword:
        return Content::masterPassword;
    case Requirement::Kind::unavailable:
        return Content::unavailable;
    case Requirement::Kind::authenticate:
        break;
    }
    if (!requirement.biometrics)
        return Content::pinOnly;
    return usePIN_ ? Content::pinWithSwitch : Content::biometricChoice;
}

void PasswordGateView::rebuild(bool force)
{
    if (!gate_)
        return;
    const Requirement requirement = gate_->requirement();
    const QString shownTitle = title(requirement);
    if (titleLabel_->text() != shownTitle) {
        titleLabel_->setText(shownTitle);
        Q_EMIT titleChanged(shownTitle);
    }
    const Content content = contentFor(requirement);
    const bool lockedOut = gate_->failedAttempts() >= PasswordGate::kAttemptLimit;
    const QString notice = content == Content::unavailable ? unavailableText(gate_->storeProblem()) : QString();
    // Keeping an unchanged panel keeps what was typed in it when the gate signals a change that
    // does not concern it. The lockout is compared for the master password alone, as no other
    // panel is built from it.
    if (!force && content == content_ && (content != Content::masterPassword || lockedOut == contentLockedOut_)
        && notice == contentNotice_)
        return;
    // Stored before makeContent() runs, because it reads the lockout and the notice from these
    // members.
    content_ = content;
    contentLockedOut_ = lockedOut;
    contentNotice_ = notice;
    // The old buttons go away with their panel, so the pointers are nulled first and makeContent()
    // sets just those of the new one.
    biometricButton_ = nullptr;
    usePINButton_ = nullptr;
    switchButton_ = nullptr;
    retryButton_ = nullptr;
    // Often runs inside a click on a button of the old panel, which is why its widgets must
    // outlive this call.
    clearLayout(contentLayout_);
    contentWidget_ = makeContent(content);
    contentLayout_->addWidget(contentWidget_);
    // Before the first show this is skipped and showEvent() sets the focus instead.
    if (isVisible())
        contentWidget_->setFocus();
}

// Builds the panel in a box of its own, so rebuild() has a single widget to replace and focus.
// Where there is something to type, a focus proxy passes the focus on to the entry.
QWidget *PasswordGateView::makeContent(Content content)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    switch (content) {
    case Content::progress:
        column->addWidget(new GateBusyIndicator(box));
        break;
    case Content::setupPIN: {
        auto *setup = new PINSetupView(*gate_, box);
        connect(setup, &PINSetupView::done, this, &PasswordGateView::succeedOnce);
        column->addWidget(setup);
        box->setFocusProxy(setup);
        break;
    }
    case Content::masterPassword: {
        // No signal of the check is connected: the view leaves this panel when the gate's
        // requirement changes.
        auto *check = new MasterPasswordCheckView(*context_, contentLockedOut_, box);
        column->addWidget(check);
        box->setFocusProxy(check);
        break;
    }
    case Content::unavailable: {
        column->setSpacing(14);
        column->addWidget(makeGateCallout(QStringLiteral("alert-triangle"), contentNotice_, box));
        retryButton_ = new StyledButton(QStringLiteral("Tekrar dene"), ButtonStyle::secondary(50), box);
        connect(retryButton_, &QAbstractButton::clicked, this, [this] {
            if (gate_)
                gate_->refresh();
        });
        column->addWidget(retryButton_);
        break;
    }
    case Content::biometricChoice: {
        column->setSpacing(10);
        const platform::BiometryKind kind = biometryKind();
        biometricButton_ = new StyledButton(biometryName(kind) + QStringLiteral(" ile doğrula"), ButtonStyle::primary(50), box);
        biometricButton_->setIcon(symbolIcon(biometrySymbol(kind), windowPalette(this).onAccent));
        biometricButton_->setIconSize(QSize(18, 18));
        // A panel rebuilt while a prompt is open starts with the button disabled; applyOutcome()
        // enables it when the prompt ends.
        biometricButton_->setEnabled(!bioInFlight_);
        connect(biometricButton_, &QAbstractButton::clicked, this, &PasswordGateView::startBiometricPrompt);
        column->addWidget(biometricButton_);
        usePINButton_ = new StyledButton(QStringLiteral("PIN kullan"), ButtonStyle::secondary(50), box);
        connect(usePINButton_, &QAbstractButton::clicked, this, [this] {
            setMessage(std::nullopt);
            chooseUsePIN(true);
        });
        column->addWidget(usePINButton_);
        break;
    }
    case Content::pinWithSwitch:
    case Content::pinOnly: {
        auto *entry = new PINEntryView(*gate_, box);
        connect(entry, &PINEntryView::succeeded, this, &PasswordGateView::succeedOnce);
        column->addWidget(entry);
        box->setFocusProxy(entry);
        if (content == Content::pinWithSwitch) {
            switchButton_ = new PlainAccentButton(biometryName(biometryKind()) + QStringLiteral(" kullan"), box);
            connect(switchButton_, &QAbstractButton::clicked, this, [this] {
                // The order matters: this builds the panel with the biometric button, which
                // startBiometricPrompt() then disables.
                chooseUsePIN(false);
                startBiometricPrompt();
            });
            column->addWidget(switchButton_);
        }
        break;
    }
    }
    return box;
}

} // namespace pellum
