/*
 * Static accessors through which tests reach the private members of the access classes. An
 * accessor takes its argument by forwarding reference, constrained by TestObject to one class,
 * unwraps it with in() and then reads a member or calls a private method, so the tests can pass an
 * object, a plain pointer or a unique_ptr alike. Nothing is stored here. Several names, such as
 * pad, busy, error, gateView and retryButton, exist for more than one class, and the constraint
 * alone picks the overload. Pointers and references that come back still belong to the object
 * looked into and must not be used after it is gone.
 */
#pragma once

// What the tests look at inside the classes of src/access/ (see
// support/TestObject.h): each such class names AccessTestAccess its friend.

#include "support/TestObject.h"

#include <QString>

#include <utility>

namespace pellum {

// Forward declarations are enough because the accessors are templates: a member such as view_ is
// looked up only when a test uses that accessor. The test must therefore include the full header
// of the class it looks into.
class GateSheet;
class GateSheetHost;
class LockScreenController;
class LockScreenView;
class LockScreenWipeSheet;
class MasterPasswordCheckView;
class MasterPasswordFormController;
class MasterPasswordFormView;
class OnboardingView;
class PINEntryView;
class PINPad;
class PINSetupView;
class PasswordGateView;
class PasswordsSectionGate;
class UnreadableVaultView;

// Friendship in C++ is not inherited, so the private member has to be named in this struct itself.
// The base only supplies in(), which turns the argument into the object. A new accessor belongs
// here, not in a struct derived from this one.
struct AccessTestAccess : TestObjectAccess {
    // GateSheet
    static auto *gateView(TestObject<GateSheet> auto &&sheet) { return in(sheet).view_; }

    // GateSheetHost
    static auto *sheet(TestObject<GateSheetHost> auto &&host) { return in(host).sheet_.data(); }

    // LockScreenController
    static bool biometricPromptPending(TestObject<LockScreenController> auto &&controller)
    {
        // Read from a struct inside the controller and returned as a copy, so a test has to ask
        // again after each step.
        return in(controller).biometricPrompt_.pending;
    }
    static bool wiping(TestObject<LockScreenController> auto &&controller) { return in(controller).wiping_; }

    // LockScreenWipeSheet
    static auto *confirmationField(TestObject<LockScreenWipeSheet> auto &&dialog) { return in(dialog).field_; }
    static auto *wipeButton(TestObject<LockScreenWipeSheet> auto &&dialog) { return in(dialog).wipe_; }
    static auto *cancelButton(TestObject<LockScreenWipeSheet> auto &&dialog) { return in(dialog).cancel_; }
    static auto *messageLabel(TestObject<LockScreenWipeSheet> auto &&dialog) { return in(dialog).message_; }

    // LockScreenView
    static auto *titleLabel(TestObject<LockScreenView> auto &&view) { return in(view).title_; }
    static auto *subtitleLabel(TestObject<LockScreenView> auto &&view) { return in(view).subtitle_; }
    // decltype(auto) passes on exactly what the private method returns, be it a value, a reference
    // or void, where plain auto would copy a referenced object. The other accessors that call a
    // method do the same, except adviceCallout, which expects a pointer.
    static decltype(auto) lockMessageCallout(TestObject<LockScreenView> auto &&view)
    {
        return in(view).lockMessageCallout();
    }
    static auto *errorLine(TestObject<LockScreenView> auto &&view) { return in(view).error_; }
    static auto *unlockButton(TestObject<LockScreenView> auto &&view) { return in(view).unlock_; }
    // The view keeps ownership of the spinner; get() only lends the pointer.
    static auto *unlockSpinner(TestObject<LockScreenView> auto &&view) { return in(view).unlockSpinner_.get(); }
    static auto *biometricButton(TestObject<LockScreenView> auto &&view) { return in(view).biometric_; }
    static auto *wipeLink(TestObject<LockScreenView> auto &&view) { return in(view).wipeLink_; }
    // A plain pointer taken at the moment of the call. It does not follow the holder, so fetch it
    // again after a step that may open or close the dialog.
    static auto *wipeDialog(TestObject<LockScreenView> auto &&view) { return in(view).dialog_.data(); }

    // MasterPasswordCheckView
    static auto *field(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).field_; }
    static auto *button(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).button_; }
    static auto *notice(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).notice_; }
    static bool busy(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).busy_; }
    // A reference to the member, not a copy: it shows later changes and is valid only as long as
    // the view. The tests compare it with a text or with std::nullopt, the latter meaning that no
    // error is shown.
    static const auto &error(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).error_; }
    // Goes past the button and its enabled state, so a test can submit a second time while a check
    // is still running and see that no new check starts.
    static decltype(auto) submit(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).submit(); }

    // MasterPasswordFormController
    static auto kind(TestObject<MasterPasswordFormController> auto &&controller) { return in(controller).kind_; }
    static decltype(auto) validationMessage(TestObject<MasterPasswordFormController> auto &&controller)
    {
        return in(controller).validationMessage();
    }

    // MasterPasswordFormView
    static decltype(auto) controller(TestObject<MasterPasswordFormView> auto &&view) { return in(view).controller(); }
    // The form keeps two step widgets, and the back buttons and message lines are separate members
    // too: backButton and messageLine are not codeBackButton and codeMessageLine. Choose the pair
    // that belongs to the step under test.
    static auto *passwordStep(TestObject<MasterPasswordFormView> auto &&view) { return in(view).passwordStep_; }
    static auto *codeStep(TestObject<MasterPasswordFormView> auto &&view) { return in(view).codeStep_; }
    static auto *backButton(TestObject<MasterPasswordFormView> auto &&view) { return in(view).back_; }
    static auto *titleLabel(TestObject<MasterPasswordFormView> auto &&view) { return in(view).title_; }
    static auto *emailField(TestObject<MasterPasswordFormView> auto &&view) { return in(view).email_; }
    static auto *currentField(TestObject<MasterPasswordFormView> auto &&view) { return in(view).current_; }
    static auto *passwordField(TestObject<MasterPasswordFormView> auto &&view) { return in(view).password_; }
    static auto *confirmField(TestObject<MasterPasswordFormView> auto &&view) { return in(view).confirm_; }
    static auto *acknowledgement(TestObject<MasterPasswordFormView> auto &&view) { return in(view).acknowledge_; }
    static auto *messageLine(TestObject<MasterPasswordFormView> auto &&view) { return in(view).message_; }
    static auto *submitButton(TestObject<MasterPasswordFormView> auto &&view) { return in(view).submit_; }
    static auto *codeBackButton(TestObject<MasterPasswordFormView> auto &&view) { return in(view).codeBack_; }
    static auto *codeText(TestObject<MasterPasswordFormView> auto &&view) { return in(view).codeText_; }
    static auto *codeField(TestObject<MasterPasswordFormView> auto &&view) { return in(view).code_; }
    static auto *codeMessageLine(TestObject<MasterPasswordFormView> auto &&view) { return in(view).codeMessage_; }
    static auto *createButton(TestObject<MasterPasswordFormView> auto &&view) { return in(view).create_; }
    static auto *resendButton(TestObject<MasterPasswordFormView> auto &&view) { return in(view).resend_; }
    // The open gate sheet, if any.
    static auto *gateSheet(TestObject<MasterPasswordFormView> auto &&view) { return in(view).gateSheet_.data(); }

    // OnboardingView
    static auto mode(TestObject<OnboardingView> auto &&view) { return in(view).mode_; }
    // The arguments are passed through unnamed, so this accessor need not change when the
    // parameters of setMode do. A wrong argument shows up as a compile error at the test that uses
    // it.
    static decltype(auto) setMode(TestObject<OnboardingView> auto &&view, auto &&...args)
    {
        return in(view).setMode(std::forward<decltype(args)>(args)...);
    }
    // The page shown now: the welcome page or the form.
    static auto *page(TestObject<OnboardingView> auto &&view) { return in(view).page_.data(); }
    static decltype(auto) form(TestObject<OnboardingView> auto &&view) { return in(view).form(); }
    // The welcome page's buttons (none when not shown or not offered).
    static auto *createAccountButton(TestObject<OnboardingView> auto &&view) { return in(view).createButton_.data(); }
    static auto *signInButton(TestObject<OnboardingView> auto &&view) { return in(view).signInButton_.data(); }
    static auto *startButton(TestObject<OnboardingView> auto &&view) { return in(view).startButton_.data(); }
    static auto *continueLocallyButton(TestObject<OnboardingView> auto &&view) { return in(view).localButton_.data(); }

    // PINEntryView
    static auto *pad(TestObject<PINEntryView> auto &&view) { return in(view).pad_; }
    // Set while an entered PIN is being checked. Tests wait for it to turn false before they read
    // the error or type again.
    static bool busy(TestObject<PINEntryView> auto &&view) { return in(view).busy_; }
    static const auto &error(TestObject<PINEntryView> auto &&view) { return in(view).error_; }

    // PINPad
    static const auto &pin(TestObject<PINPad> auto &&pad) { return in(pad).pin_; }
    // The pad's own flag, not the enabled state of its buttons; the pad's test looks at both.
    static bool isPadDisabled(TestObject<PINPad> auto &&pad) { return in(pad).disabled_; }
    // Enters one key by its label, without a button click or a key event. PINPad::deleteKey()
    // removes the last digit; a label of two characters, such as "12", and a digit after the sixth
    // change nothing.
    static decltype(auto) press(TestObject<PINPad> auto &&pad, const QString &key) { return in(pad).press(key); }
    static decltype(auto) dotsText(TestObject<PINPad> auto &&pad) { return in(pad).dotsText(); }
    // Finds the button by its label. The empty label marks the place without a button and gives
    // null.
    static decltype(auto) keyButton(TestObject<PINPad> auto &&pad, const QString &label)
    {
        return in(pad).keyButton(label);
    }

    // PINSetupView
    static auto *pad(TestObject<PINSetupView> auto &&view) { return in(view).pad_; }
    static bool busy(TestObject<PINSetupView> auto &&view) { return in(view).busy_; }
    // True while a first PIN is held for comparison. A refused PIN and a repeat that does not
    // match both leave it false, so the user starts again with the first entry.
    static bool repeating(TestObject<PINSetupView> auto &&view) { return in(view).first_.has_value(); }
    static const auto &error(TestObject<PINSetupView> auto &&view) { return in(view).error_; }
    static decltype(auto) instruction(TestObject<PINSetupView> auto &&view) { return in(view).instruction(); }

    // PasswordGateView
    static const auto &reason(TestObject<PasswordGateView> auto &&view) { return in(view).reason_; }
    // A copy of the enum value that says which content is shown; it does not follow a later
    // change.
    static auto content(TestObject<PasswordGateView> auto &&view) { return in(view).content_; }
    // The widget of the present content. Tests search it with findChild for the PIN entry, the PIN
    // setup, the master-password check or the notice, and should fetch it again once the content
    // has changed.
    static auto *contentWidget(TestObject<PasswordGateView> auto &&view) { return in(view).contentWidget_; }
    static const auto &message(TestObject<PasswordGateView> auto &&view) { return in(view).message_; }
    // True from the start of a biometric prompt until its answer has come. promptPending below is
    // a different state: a prompt that should open by itself but still waits, for example while a
    // sticky note has the focus.
    static bool biometricPromptRunning(TestObject<PasswordGateView> auto &&view) { return in(view).bioInFlight_; }
    static bool promptPending(TestObject<PasswordGateView> auto &&view) { return in(view).promptPending_; }
    // Only in their contents; else none.
    static auto *biometricButton(TestObject<PasswordGateView> auto &&view) { return in(view).biometricButton_; }
    static auto *usePINButton(TestObject<PasswordGateView> auto &&view) { return in(view).usePINButton_; }
    static auto *switchToBiometricsButton(TestObject<PasswordGateView> auto &&view) { return in(view).switchButton_; }
    static auto *retryButton(TestObject<PasswordGateView> auto &&view) { return in(view).retryButton_; }
    static auto *closeButton(TestObject<PasswordGateView> auto &&view) { return in(view).closeButton_; }
    // Asks for a prompt directly. While one is running, the call opens no second one.
    static decltype(auto) startBiometricPrompt(TestObject<PasswordGateView> auto &&view)
    {
        return in(view).startBiometricPrompt();
    }

    // PasswordsSectionGate
    static bool entered(TestObject<PasswordsSectionGate> auto &&gate) { return in(gate).entered_; }
    // The gate in front of the section, of the same class as the one inside a GateSheet, so the
    // PasswordGateView accessors above work on both.
    static auto *gateView(TestObject<PasswordsSectionGate> auto &&gate) { return in(gate).view_; }

    // UnreadableVaultView
    static auto *retryButton(TestObject<UnreadableVaultView> auto &&view) { return in(view).retry_; }
    static auto *adviceCallout(TestObject<UnreadableVaultView> auto &&view) { return in(view).adviceCallout(); }
};

} // namespace pellum
