/*
 * Draws the lock screen and its wipe confirmation from the controller's state. User input goes to
 * LockScreenController; its changed() signal, like several signals of the model, leads back to
 * render(), which brings the widgets in line with the state. The controller's tasks reach AppModel
 * through the operations object defined here. Foreground changes are passed on only after the
 * first show, when the controller is told that the screen has appeared. The wipe sheet opens and
 * closes with confirmReset() and keeps its typed word in the controller.
 */
#include "access/LockScreenView.h"

#include "access/LockScreenController.h"
#include "access/LockScreenOperations.h"
#include "app/model/AppModel.h"
#include "app/ui/Callout.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "platform/SecretText.h"
#include "sync/APIClient.h"
#include "sync/CancellationError.h"
#include "vault/LocalStore.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace pellum {

namespace {

// The lock screen's operations over the application model.
class AppModelLockOperations final : public LockScreenOperations {
public:
    explicit AppModelLockOperations(AppModel &app)
        : app_(&app)
    { }

    QCoro::Task<void> unlock(QString password) override
    {
        AppModel &app = model();
        auto task = app.unlock(password);
        co_await task;
    }
    QCoro::Task<void> unlockWithBiometrics() override
    {
        AppModel &app = model();
        auto task = app.unlockWithBiometrics();
        co_await task;
    }
    QCoro::Task<QString> dataLossWarning() override
    {
        AppModel &app = model();
        auto task = app.dataLossWarning();
        QString warning = co_await task;
        co_return warning;
    }
    QCoro::Task<void> haltAttachments() override
    {
        // A missing model or feature means there is nothing to stop. Unlike the operations that go
        // through model(), this one then ends without an error.
        if (app_) {
            if (AttachmentCoordinatorFeature *attachments = app_->attachmentSync())
                attachments->halt();
        }
        co_return;
    }
    bool hasServerClient() const override { return app_ && app_->api() != nullptr; }
    QCoro::Task<void> logOut() override
    {
        // The copied shared_ptr keeps the client alive while the log-out is awaited, even if the
        // model lets go of it meanwhile.
        std::shared_ptr<APIClient> api = app_ ? app_->api() : nullptr;
        if (!api)
            co_return;
        auto task = api->logOut();
        co_await task;
    }
    QCoro::Task<void> resetDevice() override
    {
        AppModel &app = model();
        auto task = app.resetDevice();
        co_await task;
    }

private:
    // The model is held weakly, so each operation that needs it asks again when it runs. The
    // callers are coroutines, so the exception reaches whoever awaits the task.
    AppModel &model() const
    {
        if (!app_)
            throw CancellationError();
        return *app_;
    }

    QPointer<AppModel> app_;
};

// The rounded frame around the lock screen's password field.
class FieldFrame : public QWidget {
public:
    explicit FieldFrame(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(50);
        KeyboardFocus::setFieldBox(this, 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = Palette::of(appearanceOf(this));
        QPainter p(this);
        // Inset by half a unit on each side: in a frame 50 high the card runs from 0.5 to 49.5, so
        // a line one unit wide along its edge stays inside the widget.
        paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.field, 12, palette);
    }
};

void setShown(QWidget *widget, bool shown)
{
    // isVisible() would be false for every child until the view itself is shown. isVisibleTo() the
    // parent tells whether the widget would appear with it, so the comparison also holds when
    // render() runs in the constructor.
    if (widget->isVisibleTo(widget->parentWidget()) != shown)
        widget->setVisible(shown);
}

} // namespace

// ---- LockScreenWipeSheet -----------------------------------------------------

LockScreenWipeSheet::LockScreenWipeSheet(LockScreenController &controller, QWidget *parent)
    : Sheet(parent)
    , controller_(&controller)
{
    setTitle(QStringLiteral("Kasa bu cihazdan silinsin mi?"));
    setMinimumWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    title_ = wrappingLabel(QStringLiteral("Kasa bu cihazdan silinsin mi?"), 15, QFont::Bold, &Palette::ink);
    layout->addWidget(title_);
    message_ = wrappingLabel(QString(), 13, QFont::Normal, &Palette::textSecondary);
    layout->addWidget(message_);
    field_ = new QLineEdit;
    field_->setPlaceholderText(QStringLiteral("SİL"));
    // textEdited is emitted for the user's edits only, so the setText() in render() does not come
    // back through here.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (controller_)
            controller_->setResetConfirmation(text);
    });
    layout->addWidget(new LabeledField(QString(), field_, this));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(36));
    wipe_ = new StyledButton(QStringLiteral("Kasayı sil"), ButtonStyle::primary(36).asDestructive());
    buttons->addWidget(cancel_);
    buttons->addWidget(wipe_);
    layout->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(wipe_, &QAbstractButton::clicked, this, &LockScreenWipeSheet::confirm);
    // Return in the field confirms like the button, and only when it would.
    connect(field_, &QLineEdit::returnPressed, this, &LockScreenWipeSheet::confirm);
    // Fills in the warning, the field and the button state before the sheet is first shown.
    render();
}

void LockScreenWipeSheet::confirm()
{
    if (!controller_ || !controller_->canConfirmWipe())
        return;
    // The local pointer is used after accept() because closing the sheet leads to its deletion.
    // accept() does not emit rejected(), so cancelWipe() is not run and confirmReset() is still
    // true when confirmWipe() checks it.
    QPointer<LockScreenController> lock = controller_;
    accept();
    if (lock)
        lock->confirmWipe();
}

void LockScreenWipeSheet::render()
{
    if (!controller_)
        return;
    const QString message = controller_->resetWarning() + QStringLiteral(" Onaylamak için SİL yaz.");
    if (message_->text() != message)
        message_->setText(message);
    // Written only when different, because setText() moves the caret to the end and would disturb
    // an edit in the middle of the word.
    if (field_->text() != controller_->resetConfirmation())
        field_->setText(controller_->resetConfirmation());
    wipe_->setEnabled(controller_->canConfirmWipe());
    const Palette &palette = Palette::of(appearanceOf(this));
    // setPalette() raises PaletteChange, which leads through changeEvent() back to render(). The
    // second pass sets the same colour, so it goes no further.
    QPalette p = this->palette();
    p.setColor(QPalette::Window, palette.surface);
    setPalette(p);
    setAutoFillBackground(true);
}

// Of the widgets render() uses, wipe_ is the last to be built, so testing it covers the message
// and the field too.
void LockScreenWipeSheet::changeEvent(QEvent *event)
{
    Sheet::changeEvent(event);
    // An appearance switch: the labels and the field take the new colours
    // (once they are built: the window's appearance is set before them).
    if (event->type() == QEvent::PaletteChange && controller_ && wipe_)
        render();
}

// ---- LockScreenView ----------------------------------------------------------

LockScreenView::LockScreenView(AppModel &app, QWidget *parent)
    : LockScreenView(app, platform::UnavailableBiometrics::shared(), parent)
{ }

LockScreenView::LockScreenView(AppModel &app, const platform::BiometricAuthenticator &biometrics, QWidget *parent)
    : LockScreenView(app, std::make_shared<AppModelLockOperations>(app), biometrics, parent)
{ }

LockScreenView::LockScreenView(AppModel &app, std::shared_ptr<LockScreenOperations> operations,
    const platform::BiometricAuthenticator &biometrics, QWidget *parent)
    : OnboardingPane(true, parent)
    , app_(app)
    , controller_(std::make_unique<LockScreenController>(std::move(operations)))
    , biometryKind_(biometrics.biometryKind())
{
    // Must come first: the slots connected below and render() use the widgets made here.
    build();
    connect(controller_.get(), &LockScreenController::changed, this, &LockScreenView::render);
    connect(controller_.get(), &LockScreenController::focusPasswordRequested, this,
        [this] { password_->setFocus(Qt::OtherFocusReason); });
    connect(&app_, &AppModel::biometricEnabledChanged, this, &LockScreenView::render);
    connect(&app_, &AppModel::lockMessageChanged, this, &LockScreenView::render);
    connect(&app_, &AppModel::accountRevisionChanged, this, &LockScreenView::render);
    connect(&app_, &AppModel::isInBackgroundChanged, this, &LockScreenView::foregroundMayHaveChanged);
    connect(&app_, &AppModel::stickerHasFocusChanged, this, &LockScreenView::foregroundMayHaveChanged);
    // Gives foregroundMayHaveChanged() a value to compare with, so only a real switch counts.
    lastForeground_ = foreground();
    render();
}

LockScreenView::~LockScreenView()
{
    // The sheet's parent is the window, not necessarily this view, so it would otherwise stay open
    // after the controller it serves is gone.
    if (dialog_)
        delete dialog_.data();
}

void LockScreenView::build()
{
    QVBoxLayout *column = addCentredColumn();

    column->addWidget(new PellumLogo(48), 0, Qt::AlignLeft);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    title_ = wrappingLabel(app_.appDisplayName() + QStringLiteral(" kilitli"), 28, QFont::Bold, &Palette::ink);
    title_->setKerning(-0.6);
    titles->addWidget(title_);
    subtitle_ = wrappingLabel(QString(), 15, QFont::Normal, &Palette::textSecondary);
    titles->addWidget(subtitle_);
    column->addLayout(titles);

    // Empty while there is no lock message. lockMessageCallout() relies on the callout being the
    // first item in this layout.
    messageSlot_ = new QVBoxLayout;
    messageSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(messageSlot_);

    auto *frame = new FieldFrame;
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(14, 0, 14, 0);
    password_ = new QLineEdit;
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    password_->setPlaceholderText(QStringLiteral("Ana parola"));
    password_->setFrame(false);
    password_->setFont(themeFont(16, QFont::Normal));
    password_->setAttribute(Qt::WA_MacShowFocusRect, false);
    password_->installEventFilter(this);
    // The controller takes the new text before changed() leads to render(), which then finds both
    // equal and leaves the field and its caret alone.
    connect(password_, &QLineEdit::textEdited, this, [this](const QString &text) { controller_->setPassword(text); });
    frameLayout->addWidget(password_);
    column->addWidget(frame);

    // The error line keeps its room while hidden, so the column does not
    // jump when a wrong password shows it.
    error_ = wrappingLabel(QString(), 13.5, QFont::Normal, &Palette::danger);
    // This text is only measured: a capital and a letter with a descender give the height of a
    // full line. That becomes the minimum height, so the label stays one line high once it is
    // cleared.
    error_->setText(QStringLiteral("Ag"));
    error_->setMinimumHeight(error_->sizeHint().height());
    error_->clear();
    QSizePolicy errorPolicy = error_->sizePolicy();
    errorPolicy.setRetainSizeWhenHidden(true);
    error_->setSizePolicy(errorPolicy);
    column->addWidget(error_);

    unlock_ = new StyledButton(QStringLiteral("Kilidi aç"), ButtonStyle::primary(50));
    connect(unlock_, &QAbstractButton::clicked, this, [this] { controller_->unlock(); });
    column->addWidget(unlock_);
    unlockSpinner_ = std::make_unique<ButtonSpinner>(unlock_, colours().onAccent);

    biometric_ = new StyledButton(biometricButtonText(biometryKind_), ButtonStyle::secondary(50));
    connect(biometric_, &QAbstractButton::clicked, this, [this] { controller_->unlockWithBiometrics(); });
    column->addWidget(biometric_);

    wipeLink_ = new OnboardingTextButton(
        QStringLiteral("Bu cihazdaki kasayı sil ve baştan başla"), 13.5, QFont::Normal, &Palette::textTertiary);
    wipeLink_->setCentred(true);
    wipeLink_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(wipeLink_, &QAbstractButton::clicked, this, [this] { controller_->openWipeConfirmation(); });
    column->addWidget(wipeLink_);
}

Callout *LockScreenView::lockMessageCallout() const
{
    // An empty slot gives null, which render() takes to mean that no message is shown.
    QLayoutItem *item = messageSlot_->itemAt(0);
    return item ? qobject_cast<Callout *>(item->widget()) : nullptr;
}

void LockScreenView::render()
{
    const LockScreenController &lock = *controller_;
    const Palette &colours = this->colours();

    // Without an account, or with one that is not remote, lockScreenSubtitle() ignores the e-mail
    // and returns the text for a local vault.
    const std::optional<AccountInfo> &account = app_.store().file.account;
    const bool remote = account && account->mode == AccountInfo::Mode::remote;
    const QString subtitle = lockScreenSubtitle(remote, account ? account->email : QString());
    if (subtitle_->text() != subtitle)
        subtitle_->setText(subtitle);

    const std::optional<QString> &message = app_.lockMessage();
    // Message and callout give four cases: a new message adds a callout, a further one changes its
    // text, a message that is gone removes it, and with neither there is nothing to do.
    Callout *shownMessage = lockMessageCallout();
    if (message && !shownMessage)
        addCallout(messageSlot_, QStringLiteral("info-circle"), *message, &Palette::accent);
    else if (message && shownMessage)
        setCalloutText(shownMessage, *message);
    else if (!message && shownMessage)
        removeCallout(shownMessage);

    if (password_->text() != lock.password()) {
        // An emptied password (its unlock is over) is overwritten in the
        // field's own text before the field lets go of it.
        if (lock.password().isEmpty()) {
            QString typed = password_->text();
            platform::wipeSharedText(typed);
        }
        password_->setText(lock.password());
    }
    setShown(error_, lock.error().has_value());
    if (error_->text() != lock.error().value_or(QString()))
        error_->setText(lock.error().value_or(QString()));

    // While an unlock runs, the button reads "Açılıyor…", spins and is disabled. With an empty
    // field and no unlock running it is disabled as well, but reads "Kilidi aç".
    unlock_->setText(lock.unlockLabel());
    unlockSpinner_->setColour(colours.onAccent);
    unlockSpinner_->setSpinning(lock.busy());
    unlock_->setEnabled(lock.canUnlock());

    setShown(biometric_, app_.biometricEnabled());
    biometric_->setIcon(onboardingSymbol(biometricButtonSymbol(biometryKind_), colours.ink));

    // confirmReset() says whether the sheet should be open and dialog_ whether it is; the three
    // branches open it, refresh it or close it to make the two agree.
    if (lock.confirmReset() && !dialog_) {
        dialog_ = new LockScreenWipeSheet(*controller_, window());
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        // A weak pointer, so a sheet rejected after the controller has gone calls nothing.
        QPointer<LockScreenController> controller(controller_.get());
        connect(dialog_, &QDialog::rejected, this, [controller] {
            if (controller)
                controller->cancelWipe();
        });
        dialog_->open();
    } else if (lock.confirmReset() && dialog_) {
        // Each edit of the confirmation word comes through here: "Sİ" leaves the wipe button
        // disabled, "SİL" enables it.
        dialog_->render();
    } else if (!lock.confirmReset() && dialog_) {
        // close() can emit rejected() and so call cancelWipe(), which returns at once because the
        // flag is already down. dialog_ is cleared without waiting for the sheet's deletion, so
        // the next confirmation gets a new one.
        dialog_->close();
        dialog_.clear();
    }
}

void LockScreenView::applyAppearance(const Palette &palette)
{
    OnboardingPane::applyAppearance(palette);
    // The spinner's colour and the biometric symbol are set in render(), so a new palette needs a
    // full pass.
    render();
}

void LockScreenView::showEvent(QShowEvent *event)
{
    OnboardingPane::showEvent(event);
    // Only the first show counts; showing the view again must not start another automatic
    // biometric prompt.
    if (appeared_)
        return;
    appeared_ = true;
    // The value kept is the one handed to the controller, so the next change is measured against
    // what it was told.
    lastForeground_ = foreground();
    controller_->appeared(app_.biometricEnabled(), app_.lockMessage().has_value(), lastForeground_);
}

bool LockScreenView::foreground() const
{
    // An application that is not in the background still does not count as foreground while a
    // sticker has the focus.
    return !app_.isInBackground() && !app_.stickerHasFocus();
}

void LockScreenView::foregroundMayHaveChanged()
{
    const bool now = foreground();
    // Either of two signals leads here, and one may arrive without changing the result: if the
    // application leaves the background while a sticker has the focus, the value stays false and
    // nothing is passed on.
    if (now == lastForeground_)
        return;
    lastForeground_ = now;
    // Before the first show only the value is tracked; appeared() then passes it to the
    // controller.
    if (appeared_)
        controller_->foregroundChanged(now);
}

bool LockScreenView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == password_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            controller_->unlock();
            // Stops the key at the field, so one press does not reach keyPressEvent() as well and
            // ask for a second unlock.
            return true;
        }
    }
    return OnboardingPane::eventFilter(watched, event);
}

// Handles a Return that the focused child left unhandled; the password field's own is stopped in
// eventFilter(). With an empty password or an unlock already running, unlock() does nothing, yet
// the key is still accepted.
void LockScreenView::keyPressEvent(QKeyEvent *event)
{
    // The unlock button is the default action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        controller_->unlock();
        event->accept();
        return;
    }
    OnboardingPane::keyPressEvent(event);
}

} // namespace pellum
