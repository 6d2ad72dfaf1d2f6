#pragma once

// The parts of the product's classes that only tests look at: a child widget
// to click or read, a flag or counter of internal state, a step to drive by
// hand. They stay out of the classes' public surface; a class that has such
// parts names TestAccess its friend, and the accessors live here.
//
// Each accessor takes its object as a template parameter constrained to the
// class (or a class derived from it), so that this header needs none of the
// classes' headers: a test includes the headers of what it tests, and passes
// the object, a pointer to it or a smart pointer.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace pellum {

class AIKeySection;
class APIClient;
class AppModel;
class AppStyle;
class AppTheme;
class AtomicFileWriter;
class AttachmentCoordinator;
class AttachmentExportController;
class AttachmentExportSheet;
class AttachmentManager;
class AutoLockTimer;
class BackupController;
class BackupFlowHost;
class BackupKeyCopy;
class BackupPlainStream;
class BackupProgressView;
class BackupSection;
class BackupSecureField;
class BackupSheet;
class BackupStop;
class BiometricDEKStore;
class ButtonSpinner;
class Callout;
class CaptureVoiceRecorder;
class ChangeMasterPasswordSheet;
class Clipboard;
class CommandPalette;
class CommandPaletteController;
class ConfirmSheet;
class ConfirmSheetButton;
class DeleteAccountSheet;
class DetailColumn;
class EditorHeader;
class ElidedLabel;
class ExportController;
struct ExportOutput;
class ExportSheet;
class ExportTempFiles;
class FoldedTexts;
struct ForegroundEvaluation;
class ForegroundMonitor;
class FormatToolbar;
class GateSheet;
class GateSheetHost;
class ImageImportController;
class ImageSources;
class ImageTile;
class ImageViewerOverlay;
class ImportResultView;
class InlineParser;
class KeyboardFocus;
class LabeledField;
class LockScreenController;
class LockScreenView;
class LockScreenWipeSheet;
class MainWindow;
class MainWindowView;
class MarkdownBodyView;
class MarkdownRenderCache;
class MasterPasswordCheckView;
class MasterPasswordFormController;
class MasterPasswordFormView;
class MediaVoicePlayer;
class NoteBodyEdit;
class NoteCardDelegate;
class NoteCardModel;
class NoteIndex;
class NoteListFeed;
class NoteCounts;
class NoteEditActionsKey;
class NoteEditorController;
class NoteEditorView;
class NoteFileRow;
class NoteHistory;
class NoteImageGrid;
class NoteListCardView;
class NoteListColumn;
struct NotePayload;
class NoteTitleField;
class NotebookDot;
class OTPImportController;
class OTPImportSheet;
class OnboardingView;
class PDFPageLayout;
class PINEntryView;
class PINPad;
class PINSetupView;
class PaletteRowList;
struct PasswordCSVImporter;
class PasswordDetailView;
class PasswordEditView;
class PasswordExportController;
class PasswordExportSheet;
class PasswordGate;
class PasswordGateView;
class PasswordListBody;
class PasswordListColumn;
class PasswordListHeader;
class PasswordListModel;
class PasswordMergeSheet;
class PasswordSelectionActions;
class PasswordSheetHost;
class PasswordsSectionGate;
class PellumApp;
class PellumCommands;
class PendingSaveStore;
class PolishDialog;
class ProgressSpinner;
class QtWindowProbe;
class QuickCaptureSheet;
class RestoreSheet;
class RootView;
class Scenes;
class ScopeRowButton;
class SearchField;
class SectionLabel;
class SecuritySection;
class SettingsSheet;
class SettingsView;
class SettingsWindow;
class ShareWarningSheet;
class SharedListColumn;
class Sidebar;
class StickerWindow;
class StickerWindowGroup;
class SymbolLabel;
class SymbolTextLabel;
class SyncDebouncer;
class SyncEngine;
class SyncRowWidget;
class SyncSection;
class TOTPRow;
class TagArea;
class TagChip;
class TagChipButton;
class TagPill;
class PaletteLabel;
class ThumbDecoder;
class ToastView;
class TrashView;
class UIState;
class UnreadableVaultView;
class LocalStore;
class Vault;
class VoiceConvertSheet;
class VoiceNoticeBanner;
class VoicePlaybackBar;
class VoicePlayerController;
class VoiceRecorderController;
class VoiceRecordingBar;
class ZipWriter;

class DocxZip;
class XmlNode;

namespace platform {
class FileUserDefaults;
} // namespace platform

namespace sharing {
class LeadBoldText;
class SafetyCodeView;
class ShareManager;
class ShareMembersSheet;
class ShareNoteSheet;
class ShareRolePicker;
class SharedNoteEditorView;
class SharedNotesList;
} // namespace sharing

namespace testaccess {

// The object a test names: the object itself, or the one its pointer (plain
// or smart) points to.
template <class T> decltype(auto) object(T &&o)
{
    if constexpr (requires { *o; })
        return *o;
    else
        return (o);
}

} // namespace testaccess

// An object of class C, or a pointer to one, as a test passes it.
template <class T, class C>
concept TestObject = std::derived_from<std::remove_cvref_t<decltype(testaccess::object(std::declval<T>()))>, C>;

struct TestAccess {
    // GateSheet
    static auto *gateView(TestObject<GateSheet> auto &&sheet) { return in(sheet).view_; }

    // GateSheetHost
    static auto *sheet(TestObject<GateSheetHost> auto &&host) { return in(host).sheet_.data(); }

    // LockScreenController
    static bool biometricPromptPending(TestObject<LockScreenController> auto &&controller)
    {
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
    static decltype(auto) lockMessageCallout(TestObject<LockScreenView> auto &&view)
    {
        return in(view).lockMessageCallout();
    }
    static auto *errorLine(TestObject<LockScreenView> auto &&view) { return in(view).error_; }
    static auto *unlockButton(TestObject<LockScreenView> auto &&view) { return in(view).unlock_; }
    static auto *unlockSpinner(TestObject<LockScreenView> auto &&view) { return in(view).unlockSpinner_.get(); }
    static auto *biometricButton(TestObject<LockScreenView> auto &&view) { return in(view).biometric_; }
    static auto *wipeLink(TestObject<LockScreenView> auto &&view) { return in(view).wipeLink_; }
    static auto *wipeDialog(TestObject<LockScreenView> auto &&view) { return in(view).dialog_.data(); }

    // MasterPasswordCheckView
    static auto *field(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).field_; }
    static auto *button(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).button_; }
    static auto *notice(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).notice_; }
    static bool busy(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).busy_; }
    static const auto &error(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).error_; }
    static decltype(auto) submit(TestObject<MasterPasswordCheckView> auto &&view) { return in(view).submit(); }

    // MasterPasswordFormController
    static auto kind(TestObject<MasterPasswordFormController> auto &&controller) { return in(controller).kind_; }
    static decltype(auto) validationMessage(TestObject<MasterPasswordFormController> auto &&controller)
    {
        return in(controller).validationMessage();
    }

    // MasterPasswordFormView
    static decltype(auto) controller(TestObject<MasterPasswordFormView> auto &&view) { return in(view).controller(); }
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
    static bool busy(TestObject<PINEntryView> auto &&view) { return in(view).busy_; }
    static const auto &error(TestObject<PINEntryView> auto &&view) { return in(view).error_; }

    // PINPad
    static const auto &pin(TestObject<PINPad> auto &&pad) { return in(pad).pin_; }
    static bool isPadDisabled(TestObject<PINPad> auto &&pad) { return in(pad).disabled_; }
    static decltype(auto) press(TestObject<PINPad> auto &&pad, const QString &key) { return in(pad).press(key); }
    static decltype(auto) dotsText(TestObject<PINPad> auto &&pad) { return in(pad).dotsText(); }
    static decltype(auto) keyButton(TestObject<PINPad> auto &&pad, const QString &label)
    {
        return in(pad).keyButton(label);
    }

    // PINSetupView
    static auto *pad(TestObject<PINSetupView> auto &&view) { return in(view).pad_; }
    static bool busy(TestObject<PINSetupView> auto &&view) { return in(view).busy_; }
    static bool repeating(TestObject<PINSetupView> auto &&view) { return in(view).first_.has_value(); }
    static const auto &error(TestObject<PINSetupView> auto &&view) { return in(view).error_; }
    static decltype(auto) instruction(TestObject<PINSetupView> auto &&view) { return in(view).instruction(); }

    // PasswordGate
    static bool hasPIN(TestObject<PasswordGate> auto &&gate) { return in(gate).hasPIN_; }
    static bool biometryChanged(TestObject<PasswordGate> auto &&gate) { return in(gate).biometryChanged_; }
    // In memory only: every run starts without a recent success.
    static const auto &lastAuthenticatedAt(TestObject<PasswordGate> auto &&gate)
    {
        return in(gate).lastAuthenticatedAt_;
    }
    // Grows by one on refresh, markAuthenticated, forgetAuthentication and a
    // failed write of the attempt count.
    static qint64 tick(TestObject<PasswordGate> auto &&gate) { return in(gate).tick_; }
    static decltype(auto) markAuthenticated(TestObject<PasswordGate> auto &&gate)
    {
        return in(gate).markAuthenticated();
    }

    // PasswordGateView
    static const auto &reason(TestObject<PasswordGateView> auto &&view) { return in(view).reason_; }
    static auto content(TestObject<PasswordGateView> auto &&view) { return in(view).content_; }
    static auto *contentWidget(TestObject<PasswordGateView> auto &&view) { return in(view).contentWidget_; }
    static const auto &message(TestObject<PasswordGateView> auto &&view) { return in(view).message_; }
    static bool biometricPromptRunning(TestObject<PasswordGateView> auto &&view) { return in(view).bioInFlight_; }
    static bool promptPending(TestObject<PasswordGateView> auto &&view) { return in(view).promptPending_; }
    // Only in their contents; else none.
    static auto *biometricButton(TestObject<PasswordGateView> auto &&view) { return in(view).biometricButton_; }
    static auto *usePINButton(TestObject<PasswordGateView> auto &&view) { return in(view).usePINButton_; }
    static auto *switchToBiometricsButton(TestObject<PasswordGateView> auto &&view) { return in(view).switchButton_; }
    static auto *retryButton(TestObject<PasswordGateView> auto &&view) { return in(view).retryButton_; }
    static auto *closeButton(TestObject<PasswordGateView> auto &&view) { return in(view).closeButton_; }
    static decltype(auto) startBiometricPrompt(TestObject<PasswordGateView> auto &&view)
    {
        return in(view).startBiometricPrompt();
    }

    // PasswordsSectionGate
    static bool entered(TestObject<PasswordsSectionGate> auto &&gate) { return in(gate).entered_; }
    static auto *gateView(TestObject<PasswordsSectionGate> auto &&gate) { return in(gate).view_; }

    // UnreadableVaultView
    static auto *retryButton(TestObject<UnreadableVaultView> auto &&view) { return in(view).retry_; }
    static auto *adviceCallout(TestObject<UnreadableVaultView> auto &&view) { return in(view).adviceCallout(); }

    // AIKeySection
    static bool busy(TestObject<AIKeySection> auto &&section) { return in(section).busy_; }
    static const auto &problem(TestObject<AIKeySection> auto &&section) { return in(section).problem_; }
    // The widgets, for tests and shots.
    static auto *keyField(TestObject<AIKeySection> auto &&section) { return in(section).field_; }
    static auto *saveButton(TestObject<AIKeySection> auto &&section) { return in(section).save_; }
    static auto *removeButton(TestObject<AIKeySection> auto &&section) { return in(section).remove_; }
    static auto *shareSwitch(TestObject<AIKeySection> auto &&section) { return in(section).share_; }
    static auto *storedLabel(TestObject<AIKeySection> auto &&section) { return in(section).stored_; }
    static auto *problemLabel(TestObject<AIKeySection> auto &&section) { return in(section).problemLabel_; }
    static auto *explanationLabel(TestObject<AIKeySection> auto &&section) { return in(section).explanation_; }
    static auto *sharingNote(TestObject<AIKeySection> auto &&section) { return in(section).sharingNote_; }

    // PolishDialog
    static auto stage(TestObject<PolishDialog> auto &&dialog) { return in(dialog).stage_; }
    static decltype(auto) nothingToChange(TestObject<PolishDialog> auto &&dialog)
    {
        return in(dialog).nothingToChange();
    }
    static const auto &errorMessage(TestObject<PolishDialog> auto &&dialog) { return in(dialog).error_; }
    static decltype(auto) start(TestObject<PolishDialog> auto &&dialog) { return in(dialog).start(); }
    // The widgets of the current stage, for tests and shots.
    static auto *mainButton(TestObject<PolishDialog> auto &&dialog) { return in(dialog).main_; }
    static auto *cancelButton(TestObject<PolishDialog> auto &&dialog) { return in(dialog).cancel_; }
    static auto *diffView(TestObject<PolishDialog> auto &&dialog) { return in(dialog).diff_; }
    static decltype(auto) texts(TestObject<PolishDialog> auto &&dialog) { return in(dialog).texts(); }

    // AppModel
    template <class C = AppModel> static decltype(auto) openingPool() { return C::openingPool(); }
    static const auto &rejectedPushes(TestObject<AppModel> auto &&model) { return in(model).rejectedPushes_; }
    static qint64 accountRevision(TestObject<AppModel> auto &&model) { return in(model).accountRevision_; }
    static auto engine(TestObject<AppModel> auto &&model) { return in(model).engine_; }
    static decltype(auto) postNotice(TestObject<AppModel> auto &&model, auto &&...args)
    {
        return in(model).postNotice(std::forward<decltype(args)>(args)...);
    }
    static void setFailureNotice(TestObject<AppModel> auto &&model, const QString &text)
    {
        in(model).setFailureNotice(text);
    }
    static decltype(auto) handleSessionExpired(TestObject<AppModel> auto &&model, auto &&...args)
    {
        return in(model).handleSessionExpired(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) periodicSyncRunning(TestObject<AppModel> auto &&model)
    {
        return in(model).periodicSyncRunning();
    }
    static decltype(auto) foregroundEvaluated(TestObject<AppModel> auto &&model, const ForegroundEvaluation &evaluation)
    {
        return in(model).foregroundEvaluated(evaluation);
    }
    static decltype(auto) applicationWillTerminate(TestObject<AppModel> auto &&model)
    {
        return in(model).applicationWillTerminate();
    }
    static decltype(auto) autoLockCounting(TestObject<AppModel> auto &&model) { return in(model).autoLockCounting(); }
    static auto *foregroundMonitor(TestObject<AppModel> auto &&model) { return in(model).monitor_.get(); }
    static decltype(auto) isStickerWindow(TestObject<AppModel> auto &&model, auto &&...args)
    {
        return in(model).isStickerWindow(std::forward<decltype(args)>(args)...);
    }

    // PellumApp
    // The text stored under "theme" when the application started ("system"
    // when missing).
    static const auto &themeAtStart(TestObject<PellumApp> auto &&app) { return in(app).theme_; }
    static const auto &config(TestObject<PellumApp> auto &&app) { return in(app).config_; }

    // AppStyle
    template <class C = AppStyle> static decltype(auto) isApplied(auto &&...args)
    {
        return C::isApplied(std::forward<decltype(args)>(args)...);
    }

    // AppTheme
    static decltype(auto) setSystemAppearance(TestObject<AppTheme> auto &&theme, auto &&...args)
    {
        return in(theme).setSystemAppearance(std::forward<decltype(args)>(args)...);
    }
    // The appearance every window draws in now.
    static auto appearance(TestObject<AppTheme> auto &&theme) { return in(theme).current_; }

    // Clipboard
    // Grows by one with every change of the clipboard's contents, ours or
    // another program's.
    static qint64 changeCount(TestObject<Clipboard> auto &&clipboard) { return in(clipboard).changeCount_; }
    static bool isAwaitingClear(TestObject<Clipboard> auto &&clipboard)
    {
        return in(clipboard).sensitiveChangeCount_.has_value();
    }

    // ConfirmSheet
    static decltype(auto) title(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).title(); }
    static decltype(auto) message(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).message(); }
    // What Return and Escape press.
    static auto *defaultButton(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).default_; }
    static auto *cancelButton(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).cancel_; }
    // The button that closed the sheet; null while open and when the sheet
    // was closed without one.
    static auto *clickedButton(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).clicked_; }

    // ConfirmSheetButton
    static decltype(auto) fillColour(TestObject<ConfirmSheetButton> auto &&button) { return in(button).fillColour(); }

    // ForegroundMonitor
    static decltype(auto) windowStateChanged(TestObject<ForegroundMonitor> auto &&monitor)
    {
        return in(monitor).windowStateChanged();
    }
    static decltype(auto) evaluationPending(TestObject<ForegroundMonitor> auto &&monitor)
    {
        return in(monitor).evaluationPending();
    }

    // KeyboardFocus
    template <class C = KeyboardFocus> static decltype(auto) instance() { return C::instance(); }
    template <class C = KeyboardFocus> static decltype(auto) setTakesFocusRing(auto &&...args)
    {
        return C::setTakesFocusRing(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) ringedWidget(TestObject<KeyboardFocus> auto &&focus) { return in(focus).ringedWidget(); }
    static decltype(auto) ring(TestObject<KeyboardFocus> auto &&focus) { return in(focus).ring(); }

    // NoteEditActionsKey
    template <class C = NoteEditActionsKey> static decltype(auto) publish(auto &&...args)
    {
        return C::publish(std::forward<decltype(args)>(args)...);
    }

    // PellumCommands
    static decltype(auto) action(TestObject<PellumCommands> auto &&commands, auto &&...args)
    {
        return in(commands).action(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) trigger(TestObject<PellumCommands> auto &&commands, auto &&...args)
    {
        return in(commands).trigger(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) refresh(TestObject<PellumCommands> auto &&commands) { return in(commands).refresh(); }
    static decltype(auto) setFrontWindow(TestObject<PellumCommands> auto &&commands, auto &&...args)
    {
        return in(commands).setFrontWindow(std::forward<decltype(args)>(args)...);
    }

    // RootView
    // The screen shown now, the banner (while shown) and the viewer overlay.
    static auto *screen(TestObject<RootView> auto &&view) { return in(view).screen_.data(); }
    static auto *voiceBanner(TestObject<RootView> auto &&view) { return in(view).banner_.data(); }
    static auto *writeBanner(TestObject<RootView> auto &&view) { return in(view).writeBanner_.data(); }
    static auto *imageViewer(TestObject<RootView> auto &&view) { return in(view).viewer_.data(); }

    // MainWindow
    static auto *rootView(TestObject<MainWindow> auto &&window) { return in(window).root_; }

    // SettingsWindow
    static auto *content(TestObject<SettingsWindow> auto &&window) { return in(window).content_.data(); }
    static decltype(auto) showsLockedNotice(TestObject<SettingsWindow> auto &&window)
    {
        return in(window).showsLockedNotice();
    }

    // Scenes
    static auto *mainWindow(TestObject<Scenes> auto &&scenes) { return in(scenes).main_.data(); }
    static decltype(auto) openSettings(TestObject<Scenes> auto &&scenes) { return in(scenes).openSettings(); }
    static auto *settingsWindow(TestObject<Scenes> auto &&scenes) { return in(scenes).settings_.data(); }
    // The sticky-note windows' group, when the build has one.
    static auto *stickers(TestObject<Scenes> auto &&scenes) { return in(scenes).stickers_.get(); }
    static decltype(auto) commands(TestObject<Scenes> auto &&scenes) { return in(scenes).commands(); }

    // ElidedLabel
    static decltype(auto) shownText(TestObject<ElidedLabel> auto &&label) { return in(label).shownText(); }

    // NotebookDot
    static decltype(auto) cornerRadius(TestObject<NotebookDot> auto &&dot) { return in(dot).cornerRadius(); }

    // TagPill
    static decltype(auto) textColour(TestObject<TagPill> auto &&pill) { return in(pill).textColour(); }
    static decltype(auto) backgroundColour(TestObject<TagPill> auto &&pill) { return in(pill).backgroundColour(); }

    // SectionLabel
    // Upper-cased the Turkish way (i → İ, ı → I).
    static const auto &shownText(TestObject<SectionLabel> auto &&label) { return in(label).shown_; }

    // SearchField
    static auto *clearButton(TestObject<SearchField> auto &&field) { return in(field).clear_; }

    // LabeledField
    static auto *content(TestObject<LabeledField> auto &&field) { return in(field).content_; }
    static auto *label(TestObject<LabeledField> auto &&field) { return in(field).label_; }
    static auto *frame(TestObject<LabeledField> auto &&field) { return in(field).frame_; }

    // ToastView
    static const auto &actionLabel(TestObject<ToastView> auto &&view) { return in(view).action_; }
    static const auto &look(TestObject<ToastView> auto &&view) { return in(view).look_; }

    // UIState
    template <class C = UIState> static decltype(auto) noteCount(auto &&...args)
    {
        return C::noteCount(std::forward<decltype(args)>(args)...);
    }

    // QtWindowProbe
    static decltype(auto) isStickerWindow(TestObject<QtWindowProbe> auto &&probe, auto &&...args)
    {
        return in(probe).isStickerWindow(std::forward<decltype(args)>(args)...);
    }
    template <class C = QtWindowProbe> static decltype(auto) markAsSticker(auto &&...args)
    {
        return C::markAsSticker(std::forward<decltype(args)>(args)...);
    }

    // AttachmentCoordinator
    static bool isHalted(TestObject<AttachmentCoordinator> auto &&coordinator) { return in(coordinator).halted_; }
    static bool isPassRunning(TestObject<AttachmentCoordinator> auto &&coordinator) { return in(coordinator).running_; }

    // AttachmentExportController
    static qint64 generation(TestObject<AttachmentExportController> auto &&controller)
    {
        return in(controller).generation_;
    }

    // AtomicFileWriter
    static const auto &temp(TestObject<AtomicFileWriter> auto &&writer) { return in(writer).temp_; }
    static decltype(auto) discard(TestObject<AtomicFileWriter> auto &&writer) { return in(writer).discard(); }

    // AttachmentManager
    static decltype(auto) index(TestObject<AttachmentManager> auto &&manager) { return in(manager).index(); }

    // AttachmentExportSheet
    static auto *primaryButton(TestObject<AttachmentExportSheet> auto &&sheet) { return in(sheet).primary_; }
    static auto *closeButton(TestObject<AttachmentExportSheet> auto &&sheet) { return in(sheet).closeFailed_; }
    static auto *pages(TestObject<AttachmentExportSheet> auto &&sheet) { return in(sheet).pages_; }
    static decltype(auto) failureText(TestObject<AttachmentExportSheet> auto &&sheet)
    {
        return in(sheet).failureText();
    }

    // NoteFileRow
    static auto *saveButton(TestObject<NoteFileRow> auto &&row) { return in(row).save_; }
    static auto *nameLabel(TestObject<NoteFileRow> auto &&row) { return in(row).name_; }
    static auto *sizeLabel(TestObject<NoteFileRow> auto &&row) { return in(row).size_; }
    static auto *exportSheet(TestObject<NoteFileRow> auto &&row) { return in(row).sheet_.data(); }
    static auto *deleteConfirmation(TestObject<NoteFileRow> auto &&row) { return in(row).confirm_.data(); }
    static decltype(auto) setSavePicker(TestObject<NoteFileRow> auto &&row, auto &&...args)
    {
        return in(row).setSavePicker(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) askDelete(TestObject<NoteFileRow> auto &&row) { return in(row).askDelete(); }

    // ImageImportController
    static const auto &activeMap(TestObject<ImageImportController> auto &&controller) { return in(controller).active_; }
    static bool isRunning(TestObject<ImageImportController> auto &&controller) { return in(controller).running_; }

    // ImageViewerOverlay
    static const auto &zoom(TestObject<ImageViewerOverlay> auto &&overlay) { return in(overlay).zoom_; }
    static decltype(auto) zoomBy(TestObject<ImageViewerOverlay> auto &&overlay, double factor)
    {
        return in(overlay).zoomBy(factor);
    }
    // The parts, for tests and shots.
    static auto *closeButton(TestObject<ImageViewerOverlay> auto &&overlay) { return in(overlay).close_; }
    static auto *zoomInButton(TestObject<ImageViewerOverlay> auto &&overlay) { return in(overlay).zoomIn_; }
    static auto *zoomOutButton(TestObject<ImageViewerOverlay> auto &&overlay) { return in(overlay).zoomOut_; }
    static auto *deleteButton(TestObject<ImageViewerOverlay> auto &&overlay) { return in(overlay).delete_; }
    static auto *deleteConfirmation(TestObject<ImageViewerOverlay> auto &&overlay)
    {
        return in(overlay).confirm_.data();
    }
    static decltype(auto) imageRect(TestObject<ImageViewerOverlay> auto &&overlay) { return in(overlay).imageRect(); }

    // ThumbDecoder
    static bool isDecoding(TestObject<ThumbDecoder> auto &&decoder) { return in(decoder).decoding_; }

    // ImageTile
    static const auto &decoder(TestObject<ImageTile> auto &&tile) { return in(tile).decoder_; }
    static decltype(auto) showsSymbol(TestObject<ImageTile> auto &&tile) { return in(tile).showsSymbol(); }

    // NoteImageGrid
    static decltype(auto) columns(TestObject<NoteImageGrid> auto &&grid) { return in(grid).columns(); }
    static const auto &placeholders(TestObject<NoteImageGrid> auto &&grid) { return in(grid).placeholders_; }

    // ImageSources
    static decltype(auto) drop(TestObject<ImageSources> auto &&sources, auto &&...args)
    {
        return in(sources).drop(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) paste(TestObject<ImageSources> auto &&sources, auto &&...args)
    {
        return in(sources).paste(std::forward<decltype(args)>(args)...);
    }

    // BackupController
    static const auto &pendingPassword(TestObject<BackupController> auto &&controller)
    {
        return in(controller).pendingPassword_;
    }
    static qint64 generation(TestObject<BackupController> auto &&controller) { return in(controller).generation_; }
    static decltype(auto) isTaskRunning(TestObject<BackupController> auto &&controller)
    {
        return in(controller).isTaskRunning();
    }

    // BackupPlainStream
    static decltype(auto) nextChunk(TestObject<BackupPlainStream> auto &&stream) { return in(stream).nextChunk(); }

    // BackupStop
    static decltype(auto) reason(TestObject<BackupStop> auto &&stop) { return in(stop).reason(); }
    static decltype(auto) onStop(TestObject<BackupStop> auto &&stop, auto &&...args)
    {
        return in(stop).onStop(std::forward<decltype(args)>(args)...);
    }

    // BackupKeyCopy
    static decltype(auto) isZeroed(TestObject<BackupKeyCopy> auto &&copy) { return in(copy).isZeroed(); }
    static decltype(auto) storageIsAllZero(TestObject<BackupKeyCopy> auto &&copy)
    {
        return in(copy).storageIsAllZero();
    }

    // BackupSecureField
    static auto *edit(TestObject<BackupSecureField> auto &&field) { return in(field).edit_; }

    // BackupProgressView
    static auto *bar(TestObject<BackupProgressView> auto &&view) { return in(view).bar_; }
    static decltype(auto) stageText(TestObject<BackupProgressView> auto &&view) { return in(view).stageText(); }


    // BackupSheet
    static auto *passwordField(TestObject<BackupSheet> auto &&sheet) { return in(sheet).password_; }
    static auto *confirmField(TestObject<BackupSheet> auto &&sheet) { return in(sheet).confirm_; }
    static auto *masterField(TestObject<BackupSheet> auto &&sheet) { return in(sheet).master_; }
    static auto *startButton(TestObject<BackupSheet> auto &&sheet) { return in(sheet).start_; }
    static auto *cancelButton(TestObject<BackupSheet> auto &&sheet) { return in(sheet).cancel_; }
    static auto *runningCancelButton(TestObject<BackupSheet> auto &&sheet) { return in(sheet).runningCancel_; }
    static auto *closeButton(TestObject<BackupSheet> auto &&sheet) { return in(sheet).close_; }
    static auto *progressView(TestObject<BackupSheet> auto &&sheet) { return in(sheet).progress_; }
    static auto *spinner(TestObject<BackupSheet> auto &&sheet) { return in(sheet).spinner_; }
    static auto *failureLabel(TestObject<BackupSheet> auto &&sheet) { return in(sheet).failure_; }
    static auto *summaryLabel(TestObject<BackupSheet> auto &&sheet) { return in(sheet).summary_; }
    static decltype(auto) noticeCallouts(TestObject<BackupSheet> auto &&sheet) { return in(sheet).noticeCallouts(); }

    // RestoreSheet
    static const auto &file(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).file_; }
    static auto *passwordField(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).password_; }
    static auto *restoreButton(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).restore_; }
    static auto *cancelButton(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).cancel_; }
    static auto *closeButton(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).close_; }
    static auto *failureLabel(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).failure_; }
    static auto *resultLabel(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).result_; }
    static auto *fileLabel(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).fileName_; }

    // BackupFlowHost
    static auto *gateSheet(TestObject<BackupFlowHost> auto &&host) { return in(host).gateSheet_.data(); }
    static auto *backupSheet(TestObject<BackupFlowHost> auto &&host) { return in(host).backupSheet_.data(); }
    static auto *restoreSheet(TestObject<BackupFlowHost> auto &&host) { return in(host).restoreSheet_.data(); }

    // BackupSection
    static auto *backupButton(TestObject<BackupSection> auto &&section) { return in(section).backup_; }
    static auto *restoreButton(TestObject<BackupSection> auto &&section) { return in(section).restore_; }
    static auto *problemLabel(TestObject<BackupSection> auto &&section) { return in(section).problem_; }
    static auto *descriptionLabel(TestObject<BackupSection> auto &&section) { return in(section).description_; }

    // DocxZip
    static decltype(auto) entryCount(TestObject<DocxZip> auto &&zip) { return in(zip).entryCount(); }
    static decltype(auto) spent(TestObject<DocxZip> auto &&zip) { return in(zip).spent(); }

    // ExportSheet
    static auto format(TestObject<ExportSheet> auto &&sheet) { return in(sheet).format_; }
    static decltype(auto) setFormat(TestObject<ExportSheet> auto &&sheet, auto &&...args)
    {
        return in(sheet).setFormat(std::forward<decltype(args)>(args)...);
    }
    static QString message(TestObject<ExportSheet> auto &&sheet) { return in(sheet).message_; }
    static decltype(auto) startExport(TestObject<ExportSheet> auto &&sheet) { return in(sheet).startExport(); }
    static decltype(auto) save(TestObject<ExportSheet> auto &&sheet, const ExportOutput &output)
    {
        return in(sheet).save(output);
    }
    static decltype(auto) setPickPlace(TestObject<ExportSheet> auto &&sheet, auto &&...args)
    {
        return in(sheet).setPickPlace(std::forward<decltype(args)>(args)...);
    }
    static auto *subtitleLabel(TestObject<ExportSheet> auto &&sheet) { return in(sheet).subtitle_; }
    static auto formatRows(TestObject<ExportSheet> auto &&sheet) { return in(sheet).rows_; }
    static auto *primaryButton(TestObject<ExportSheet> auto &&sheet) { return in(sheet).primary_; }
    static auto *secondaryButton(TestObject<ExportSheet> auto &&sheet) { return in(sheet).secondary_; }
    static auto *progressBar(TestObject<ExportSheet> auto &&sheet) { return in(sheet).progress_; }
    static auto *statusLabel(TestObject<ExportSheet> auto &&sheet) { return in(sheet).status_; }
    static auto *savePanel(TestObject<ExportSheet> auto &&sheet) { return in(sheet).panel_.data(); }
    static decltype(auto) screenTexts(TestObject<ExportSheet> auto &&sheet) { return in(sheet).screenTexts(); }

    // ShareWarningSheet
    static auto *shareButton(TestObject<ShareWarningSheet> auto &&sheet) { return in(sheet).share_; }
    // The picker of the last press, while open.
    static auto *picker(TestObject<ShareWarningSheet> auto &&sheet) { return in(sheet).picker_.data(); }

    // ExportTempFiles
    static decltype(auto) directory(TestObject<ExportTempFiles> auto &&files) { return in(files).directory(); }

    // PDFPageLayout
    static double y(TestObject<PDFPageLayout> auto &&layout) { return in(layout).y_; }
    static decltype(auto) setY(TestObject<PDFPageLayout> auto &&layout, double y) { return in(layout).setY(y); }
    static const auto &ops(TestObject<PDFPageLayout> auto &&layout) { return in(layout).ops_; }
    static const auto &fonts(TestObject<PDFPageLayout> auto &&layout) { return in(layout).fonts_; }
    static decltype(auto) appendText(TestObject<PDFPageLayout> auto &&layout, auto &&...args)
    {
        return in(layout).appendText(std::forward<decltype(args)>(args)...);
    }

    // XmlNode
    static decltype(auto) attributes(TestObject<XmlNode> auto &&node) { return in(node).attributes(); }

    // ZipWriter
    // Exposed for tests of the size limits.
    static auto position(TestObject<ZipWriter> auto &&writer) { return in(writer).position_; }
    // Moves the writer's position as if gigabytes had been written.
    static void setPosition(TestObject<ZipWriter> auto &&writer, std::uint64_t position)
    {
        in(writer).position_ = position;
    }

    // CommandPalette
    static decltype(auto) controller(TestObject<CommandPalette> auto &&palette) { return in(palette).controller(); }
    static auto *searchField(TestObject<CommandPalette> auto &&palette) { return in(palette).field_; }
    static auto *rowList(TestObject<CommandPalette> auto &&palette) { return in(palette).list_; }
    static auto *resultArea(TestObject<CommandPalette> auto &&palette) { return in(palette).scroll_; }
    static auto *panel(TestObject<CommandPalette> auto &&palette) { return in(palette).panel_; }

    // CommandPaletteController
    static qsizetype noteRowCount(TestObject<CommandPaletteController> auto &&controller)
    {
        return in(controller).noteRows_;
    }
    static qsizetype passwordRowCount(TestObject<CommandPaletteController> auto &&controller)
    {
        return in(controller).passwordRows_;
    }
    static decltype(auto) matchingNotes(TestObject<CommandPaletteController> auto &&controller)
    {
        return in(controller).matchingNotes();
    }
    static decltype(auto) matchingPasswords(TestObject<CommandPaletteController> auto &&controller)
    {
        return in(controller).matchingPasswords();
    }
    static decltype(auto) refresh(TestObject<CommandPaletteController> auto &&controller)
    {
        return in(controller).refresh();
    }

    // DetailColumn
    static const auto &choice(TestObject<DetailColumn> auto &&column) { return in(column).choice_; }
    static auto *view(TestObject<DetailColumn> auto &&column) { return in(column).view_.data(); }
    static auto *showColumnsButton(TestObject<DetailColumn> auto &&column) { return in(column).showColumns_; }

    // SharedListColumn
    static decltype(auto) countText(TestObject<SharedListColumn> auto &&column) { return in(column).countText(); }
    static auto *syncButton(TestObject<SharedListColumn> auto &&column) { return in(column).sync_; }

    // PasswordListColumn
    static auto *searchField(TestObject<PasswordListColumn> auto &&column) { return in(column).search_; }
    static decltype(auto) emptyText(TestObject<PasswordListColumn> auto &&column) { return in(column).emptyText(); }
    static auto *importButton(TestObject<PasswordListColumn> auto &&column) { return in(column).import_; }
    static auto *list(TestObject<PasswordListColumn> auto &&column) { return in(column).list_; }
    static auto *state(TestObject<PasswordListColumn> auto &&column) { return in(column).state_; }
    static decltype(auto) importFromCSV(TestObject<PasswordListColumn> auto &&column)
    {
        return in(column).importFromCSV();
    }

    // MainWindowView
    static auto columns(TestObject<MainWindowView> auto &&view) { return in(view).columns_; }
    static decltype(auto) setColumnsByUser(TestObject<MainWindowView> auto &&view, auto &&...args)
    {
        return in(view).setColumnsByUser(std::forward<decltype(args)>(args)...);
    }
    static auto *splitter(TestObject<MainWindowView> auto &&view) { return in(view).splitter_; }
    static auto *sidebar(TestObject<MainWindowView> auto &&view) { return in(view).sidebar_; }
    static auto middleKind(TestObject<MainWindowView> auto &&view) { return in(view).middleKind_; }
    static auto *middleColumn(TestObject<MainWindowView> auto &&view) { return in(view).middle_.data(); }
    static auto *detailColumn(TestObject<MainWindowView> auto &&view) { return in(view).detail_; }
    static auto *toast(TestObject<MainWindowView> auto &&view) { return in(view).toast_.data(); }
    static auto *palette(TestObject<MainWindowView> auto &&view) { return in(view).palette_.data(); }
    static auto *quickCapture(TestObject<MainWindowView> auto &&view) { return in(view).quickCapture_.data(); }
    static decltype(auto) sheet(TestObject<MainWindowView> auto &&view, auto &&...args)
    {
        return in(view).sheet(std::forward<decltype(args)>(args)...);
    }

    // NoteListColumn
    static decltype(auto) titleText(TestObject<NoteListColumn> auto &&column) { return in(column).titleText(); }
    static decltype(auto) countText(TestObject<NoteListColumn> auto &&column) { return in(column).countText(); }
    static decltype(auto) emptyText(TestObject<NoteListColumn> auto &&column) { return in(column).emptyText(); }
    static decltype(auto) search(TestObject<NoteListColumn> auto &&column) { return in(column).search(); }
    static decltype(auto) listedIDs(TestObject<NoteListColumn> auto &&column) { return in(column).listedIDs(); }
    static auto *sortButton(TestObject<NoteListColumn> auto &&column) { return in(column).sort_; }
    static decltype(auto) openNote(TestObject<NoteListColumn> auto &&column, const QString &id)
    {
        return in(column).openNote(id);
    }
    static decltype(auto) makeRowMenu(TestObject<NoteListColumn> auto &&column, auto &&...args)
    {
        return in(column).makeRowMenu(std::forward<decltype(args)>(args)...);
    }

    // PaletteRowList
    static decltype(auto) sectionTitles(TestObject<PaletteRowList> auto &&list) { return in(list).sectionTitles(); }
    static decltype(auto) emptyText(TestObject<PaletteRowList> auto &&list) { return in(list).emptyText(); }
    static decltype(auto) rowLook(TestObject<PaletteRowList> auto &&list, int index) { return in(list).rowLook(index); }
    static decltype(auto) rowRect(TestObject<PaletteRowList> auto &&list, int index) { return in(list).rowRect(index); }

    // Sidebar
    static decltype(auto) scopeRowButtons(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).scopeRowButtons(); }
    static decltype(auto) notebookRowButtons(TestObject<Sidebar> auto &&sidebar)
    {
        return in(sidebar).notebookRowButtons();
    }
    static decltype(auto) tagChips(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).tagChips(); }
    static auto *tagSection(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).tagSection_; }
    static auto *searchButton(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).search_; }
    static auto *newNoteButton(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).newNote_; }
    static auto *importButton(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).import_; }
    static auto *importMenu(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).importMenu_; }
    static auto *addNotebookButton(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).addNotebook_; }
    static auto *notebookField(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).notebookEdit_; }
    static const auto &notebookDraft(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).field_; }
    static const auto &dropTarget(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).drop_; }
    static auto *syncRow(TestObject<Sidebar> auto &&sidebar) { return in(sidebar).syncRow_; }
    static decltype(auto) canExport(TestObject<Sidebar> auto &&sidebar, const QString &notebook)
    {
        return in(sidebar).canExport(notebook);
    }
    static decltype(auto) dropOnNotebook(
        TestObject<Sidebar> auto &&sidebar, const QStringList &texts, const QString &notebook)
    {
        return in(sidebar).dropOnNotebook(texts, notebook);
    }
    static decltype(auto) setDropTarget(TestObject<Sidebar> auto &&sidebar, bool targeted, const QString &notebook)
    {
        return in(sidebar).setDropTarget(targeted, notebook);
    }

    // ScopeRowButton
    static bool dropOutline(TestObject<ScopeRowButton> auto &&button) { return in(button).dropOutline_; }

    // TagChipButton
    static decltype(auto) label(TestObject<TagChipButton> auto &&button) { return in(button).label(); }
    static bool isSelectedChip(TestObject<TagChipButton> auto &&button) { return in(button).selected_; }

    // SyncRowWidget
    static auto tap(TestObject<SyncRowWidget> auto &&widget) { return in(widget).tap_; }
    static const auto &statusText(TestObject<SyncRowWidget> auto &&widget) { return in(widget).look_.text; }
    static const auto &captionText(TestObject<SyncRowWidget> auto &&widget) { return in(widget).caption_; }
    static auto *settingsButton(TestObject<SyncRowWidget> auto &&widget) { return in(widget).settings_; }

    // Callout
    static auto tint(TestObject<Callout> auto &&callout) { return in(callout).m_tint; }

    // InlineParser
    static decltype(auto) linkDestination(TestObject<InlineParser> auto &&parser, qsizetype start, qsizetype end)
    {
        return in(parser).linkDestination(start, end);
    }

    // MarkdownBodyView
    static bool links(TestObject<MarkdownBodyView> auto &&view) { return in(view).m_links; }
    static decltype(auto) appearance(TestObject<MarkdownBodyView> auto &&view) { return in(view).appearance(); }
    static decltype(auto) setLinkOpener(TestObject<MarkdownBodyView> auto &&view, auto &&...args)
    {
        return in(view).setLinkOpener(std::forward<decltype(args)>(args)...);
    }
    static const auto &cache(TestObject<MarkdownBodyView> auto &&view) { return in(view).m_cache; }
    static decltype(auto) selectedText(TestObject<MarkdownBodyView> auto &&view) { return in(view).selectedText(); }
    static decltype(auto) visibleRows(TestObject<MarkdownBodyView> auto &&view) { return in(view).visibleRows(); }
    // The rows ever laid out at the current width.
    static qsizetype laidOutRows(TestObject<MarkdownBodyView> auto &&view)
    {
        const auto &exact = in(view).m_exact;
        return std::count_if(exact.begin(), exact.end(), [](qreal h) { return h >= 0; });
    }

    // MarkdownRenderCache
    static const auto &source(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_source; }
    static qsizetype inlineCount(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_inlines.size(); }
    static bool inlinesHaveLinks(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_inlinesHaveLinks; }
    // How often the text was parsed and inline text rendered.
    static qsizetype parseCount(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_parseCount; }
    static qsizetype renderCount(TestObject<MarkdownRenderCache> auto &&cache) { return in(cache).m_renderCount; }

    // EditorHeader
    static decltype(auto) breadcrumbNotebook(TestObject<EditorHeader> auto &&header)
    {
        return in(header).breadcrumbNotebook();
    }
    static decltype(auto) breadcrumbTitle(TestObject<EditorHeader> auto &&header)
    {
        return in(header).breadcrumbTitle();
    }
    static decltype(auto) saveStateText(TestObject<EditorHeader> auto &&header) { return in(header).saveStateText(); }
    static auto *polishButton(TestObject<EditorHeader> auto &&header) { return in(header).polish_; }
    static auto *shareButton(TestObject<EditorHeader> auto &&header) { return in(header).share_; }
    static auto *pinButton(TestObject<EditorHeader> auto &&header) { return in(header).pin_; }
    // The more menu as it would open now.
    static auto *moreMenu(TestObject<EditorHeader> auto &&header) { return in(header).moreMenu_; }
    static decltype(auto) showsSaveStateText(TestObject<EditorHeader> auto &&header)
    {
        return in(header).showsSaveStateText();
    }

    // FormatToolbar
    static decltype(auto) items(TestObject<FormatToolbar> auto &&toolbar) { return in(toolbar).items(); }
    static decltype(auto) showsHintBox(TestObject<FormatToolbar> auto &&toolbar) { return in(toolbar).showsHintBox(); }

    // NoteBodyEdit
    static decltype(auto) caretOffset(TestObject<NoteBodyEdit> auto &&edit) { return in(edit).caretOffset(); }

    // PaletteLabel
    static decltype(auto) shownText(TestObject<PaletteLabel> auto &&label) { return in(label).shownText(); }
    static decltype(auto) colour(TestObject<PaletteLabel> auto &&label) { return in(label).textColour(); }

    // NoteCounts
    static qint64 characters(TestObject<NoteCounts> auto &&counts) { return in(counts).characters_; }
    // Number of chunks (for tests of the incremental path).
    static std::size_t chunkCount(TestObject<NoteCounts> auto &&counts) { return in(counts).chunks_.size(); }

    // NoteEditorController
    static const auto &base(TestObject<NoteEditorController> auto &&controller) { return in(controller).base_; }
    static const auto &saveDelay(TestObject<NoteEditorController> auto &&controller)
    {
        return in(controller).saves_.delay();
    }
    static decltype(auto) hasChanges(TestObject<NoteEditorController> auto &&controller)
    {
        return in(controller).hasChanges();
    }
    static decltype(auto) setTags(TestObject<NoteEditorController> auto &&controller, const QStringList &tags)
    {
        return in(controller).setTags(tags);
    }
    static decltype(auto) setEditing(TestObject<NoteEditorController> auto &&controller, bool editing)
    {
        return in(controller).setEditing(editing);
    }
    static decltype(auto) saveNow(TestObject<NoteEditorController> auto &&controller)
    {
        return in(controller).saveNow();
    }
    static decltype(auto) flush(TestObject<NoteEditorController> auto &&controller, auto &&...args)
    {
        return in(controller).flush(std::forward<decltype(args)>(args)...);
    }

    // NoteEditorView
    static decltype(auto) leave(TestObject<NoteEditorView> auto &&view) { return in(view).leave(); }
    static decltype(auto) showsMissingNote(TestObject<NoteEditorView> auto &&view)
    {
        return in(view).showsMissingNote();
    }
    static auto *titleField(TestObject<NoteEditorView> auto &&view) { return in(view).title_; }
    static auto *renderedBody(TestObject<NoteEditorView> auto &&view) { return in(view).rendered_; }
    static auto *tagArea(TestObject<NoteEditorView> auto &&view) { return in(view).tags_; }
    static auto *header(TestObject<NoteEditorView> auto &&view) { return in(view).header_; }
    static auto *toolbar(TestObject<NoteEditorView> auto &&view) { return in(view).toolbar_; }
    static auto *pages(TestObject<NoteEditorView> auto &&view) { return in(view).modes_; }
    static auto *trashBand(TestObject<NoteEditorView> auto &&view) { return in(view).trashBand_; }
    static auto *metaLine(TestObject<NoteEditorView> auto &&view) { return in(view).meta_; }
    static decltype(auto) editButton(TestObject<NoteEditorView> auto &&view) { return in(view).editButton(); }
    // Reading mode's scroller: the top block and the rendered body in one.
    static auto *readingScroller(TestObject<NoteEditorView> auto &&view) { return in(view).readScroll_; }
    // The image and file sections (hidden when the note has none).
    static auto *imageSection(TestObject<NoteEditorView> auto &&view) { return in(view).imageSection_; }
    static auto *imageGrid(TestObject<NoteEditorView> auto &&view) { return in(view).imageGrid_; }
    static auto *imageDeleteConfirmation(TestObject<NoteEditorView> auto &&view)
    {
        return in(view).imageDelete_.data();
    }
    static auto *fileSection(TestObject<NoteEditorView> auto &&view) { return in(view).fileSection_; }
    static const auto &fileRows(TestObject<NoteEditorView> auto &&view) { return in(view).fileRows_; }
    // The voice section with one bar per recording, and the bar of a
    // running recording (in place of the format toolbar).
    static auto *voiceSection(TestObject<NoteEditorView> auto &&view) { return in(view).voiceSection_; }
    static const auto &voiceBars(TestObject<NoteEditorView> auto &&view) { return in(view).voiceBars_; }
    static auto *recordingBar(TestObject<NoteEditorView> auto &&view) { return in(view).recordingBar_; }

    // NoteHistory
    static const auto &latest(TestObject<NoteHistory> auto &&history) { return in(history).latest_; }
    // The last entry is what the next redo brings back.
    static const auto &future(TestObject<NoteHistory> auto &&history) { return in(history).future_; }
    static const auto &last(TestObject<NoteHistory> auto &&history) { return in(history).last_; }

    // NoteIndex
    // How many names were normalised, and how often the list was walked.
    static qsizetype namesNormalised(TestObject<NoteIndex> auto &&index) { return in(index).normalised_; }
    static qsizetype listWalks(TestObject<NoteIndex> auto &&index) { return in(index).walks_; }
    static qsizetype listRebuilds(TestObject<NoteIndex> auto &&index) { return in(index).rebuilds_; }

    // NoteListFeed
    // The scope's notes in order, as positions in the vault's list.
    static const auto &scoped(TestObject<NoteListFeed> auto &&feed) { return in(feed).scoped_; }

    // NoteCardModel
    // How many times a preview was worked out (for the tests of the cache).
    static qsizetype previewsComputed(TestObject<NoteCardModel> auto &&model) { return in(model).computed_; }

    // NoteCardDelegate
    static qsizetype paintCount(TestObject<NoteCardDelegate> auto &&delegate) { return in(delegate).paints_; }

    // NoteListCardView
    static decltype(auto) selectedNoteID(TestObject<NoteListCardView> auto &&view) { return in(view).selectedNoteID(); }

    // NoteTitleField
    static decltype(auto) text(TestObject<NoteTitleField> auto &&field) { return in(field).text(); }
    static decltype(auto) contentHeight(TestObject<NoteTitleField> auto &&field) { return in(field).contentHeight(); }

    // QuickCaptureSheet
    static decltype(auto) draft(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).draft(); }
    static decltype(auto) setDraft(TestObject<QuickCaptureSheet> auto &&sheet, const QString &text)
    {
        return in(sheet).setDraft(text);
    }
    static const auto &notebook(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).notebook_; }
    static decltype(auto) setNotebook(TestObject<QuickCaptureSheet> auto &&sheet, const QString &name)
    {
        return in(sheet).setNotebook(name);
    }
    static const auto &tags(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).tags_; }
    static const auto &keptNoteID(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).keptNoteID_; }
    static const auto &problem(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).problem_; }
    static bool hasFlushHook(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).flushHook_.has_value(); }
    static decltype(auto) hasText(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).hasText(); }
    static decltype(auto) notebookChoices(TestObject<QuickCaptureSheet> auto &&sheet)
    {
        return in(sheet).notebookChoices();
    }
    static auto *textField(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).edit_; }
    static auto *saveButton(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).save_; }
    static auto *micButton(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).mic_; }
    static decltype(auto) discardDialog(TestObject<QuickCaptureSheet> auto &&sheet)
    {
        return in(sheet).discardDialog();
    }
    static decltype(auto) wordCountText(TestObject<QuickCaptureSheet> auto &&sheet)
    {
        return in(sheet).wordCountText();
    }
    static decltype(auto) insertSnippet(TestObject<QuickCaptureSheet> auto &&sheet, const QString &snippet)
    {
        return in(sheet).insertSnippet(snippet);
    }
    static decltype(auto) requestClose(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).requestClose(); }
    static decltype(auto) save(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).save(); }

    // StickerWindow
    static decltype(auto) titleText(TestObject<StickerWindow> auto &&window) { return in(window).titleText(); }
    static decltype(auto) toggleOnTop(TestObject<StickerWindow> auto &&window) { return in(window).toggleOnTop(); }
    static decltype(auto) closeSticker(TestObject<StickerWindow> auto &&window) { return in(window).closeSticker(); }
    static auto *bodyView(TestObject<StickerWindow> auto &&window) { return in(window).body_; }
    static auto *lockedLabel(TestObject<StickerWindow> auto &&window) { return in(window).locked_; }
    static auto *titleLabel(TestObject<StickerWindow> auto &&window) { return in(window).title_; }
    static auto *onTopButton(TestObject<StickerWindow> auto &&window) { return in(window).pin_; }

    // StickerWindowGroup
    static decltype(auto) window(TestObject<StickerWindowGroup> auto &&group, const QString &noteID)
    {
        return in(group).window(noteID);
    }
    static qsizetype count(TestObject<StickerWindowGroup> auto &&group) { return in(group).windows_.size(); }

    // TagChip
    static decltype(auto) shownText(TestObject<TagChip> auto &&chip) { return in(chip).shownText(); }
    static bool isFirst(TestObject<TagChip> auto &&chip) { return in(chip).first_; }
    static auto *removeButton(TestObject<TagChip> auto &&chip) { return in(chip).remove_; }

    // TagArea
    static decltype(auto) chips(TestObject<TagArea> auto &&area) { return in(area).chips(); }
    static auto *addButton(TestObject<TagArea> auto &&area) { return in(area).add_; }

    // TrashView
    static decltype(auto) setNow(TestObject<TrashView> auto &&view, auto &&...args)
    {
        return in(view).setNow(std::forward<decltype(args)>(args)...);
    }
    static bool passwordsOpen(TestObject<TrashView> auto &&view) { return in(view).passwordsOpen_; }
    static const auto &purgeTarget(TestObject<TrashView> auto &&view) { return in(view).purgeTarget_; }
    static decltype(auto) purgeDialog(TestObject<TrashView> auto &&view) { return in(view).purgeDialog(); }
    static decltype(auto) askPurgeNote(TestObject<TrashView> auto &&view, const QString &id, const QString &title)
    {
        return in(view).askPurgeNote(id, title);
    }
    static decltype(auto) revealPasswords(TestObject<TrashView> auto &&view) { return in(view).revealPasswords(); }
    static decltype(auto) purgeConfirmed(TestObject<TrashView> auto &&view) { return in(view).purgeConfirmed(); }
    static decltype(auto) cancelPurge(TestObject<TrashView> auto &&view) { return in(view).cancelPurge(); }
    static decltype(auto) rebuildNow(TestObject<TrashView> auto &&view) { return in(view).rebuildNow(); }

    // OTPImportController
    static const auto &error(TestObject<OTPImportController> auto &&controller) { return in(controller).state_.error; }
    static bool hasPending(TestObject<OTPImportController> auto &&controller)
    {
        return in(controller).pending_.has_value();
    }
    static bool hasParsed(TestObject<OTPImportController> auto &&controller)
    {
        return in(controller).parsed_.has_value();
    }
    static qint64 run(TestObject<OTPImportController> auto &&controller) { return in(controller).run_; }
    static decltype(auto) receive(TestObject<OTPImportController> auto &&controller, auto &&...args)
    {
        return in(controller).receive(std::forward<decltype(args)>(args)...);
    }

    // OTPImportSheet
    static decltype(auto) controller(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).controller(); }
    static auto *filePicker(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).picker_.data(); }
    // The widgets of the step on screen; null when the step has none (all
    // are made anew with the step).
    static auto *chooseButton(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).choose_; }
    static auto *spinner(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).spinner_; }
    static auto *gateView(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).gate_; }
    static auto *cancelButton(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).cancel_; }
    static auto *confirmButton(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).confirm_; }
    static auto *trashButton(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).trash_; }
    static auto *nextButton(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).next_; }
    static auto *closeButton(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).close_; }
    static auto *xButton(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).x_; }
    static decltype(auto) texts(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).texts(); }
    static decltype(auto) previewRows(TestObject<OTPImportSheet> auto &&sheet) { return in(sheet).previewRows(); }

    // PasswordExportController
    static decltype(auto) suggestedFileName(TestObject<PasswordExportController> auto &&controller)
    {
        return in(controller).suggestedFileName();
    }

    // PasswordExportSheet
    static decltype(auto) controller(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).controller(); }
    static decltype(auto) startExport(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).startExport(); }
    static auto *masterField(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).master_; }
    static decltype(auto) formatButton(TestObject<PasswordExportSheet> auto &&sheet, auto &&...args)
    {
        return in(sheet).formatButton(std::forward<decltype(args)>(args)...);
    }
    static auto *exportButton(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).export_; }
    static auto *cancelButton(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).cancel_; }
    static auto *closeButton(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).close_; }
    static auto *savePanel(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).panel_.data(); }
    static decltype(auto) texts(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).texts(); }

    // ProgressSpinner
    static decltype(auto) isTurning(TestObject<ProgressSpinner> auto &&spinner) { return in(spinner).isTurning(); }

    // PasswordDetailView
    static bool revealed(TestObject<PasswordDetailView> auto &&view) { return in(view).reveal_; }
    // True while the page shows "Parola bulunamadı".
    static bool isMissing(TestObject<PasswordDetailView> auto &&view) { return in(view).missing_; }
    static decltype(auto) toggleReveal(TestObject<PasswordDetailView> auto &&view) { return in(view).toggleReveal(); }
    static decltype(auto) button(TestObject<PasswordDetailView> auto &&view, const QString &accessibleName)
    {
        return in(view).button(accessibleName);
    }
    static decltype(auto) valueText(TestObject<PasswordDetailView> auto &&view, const QString &caption)
    {
        return in(view).valueText(caption);
    }
    static decltype(auto) texts(TestObject<PasswordDetailView> auto &&view) { return in(view).texts(); }
    static auto *codeRow(TestObject<PasswordDetailView> auto &&view) { return in(view).codeRow_.data(); }
    static auto *trashConfirmation(TestObject<PasswordDetailView> auto &&view) { return in(view).confirmation_.data(); }

    // PasswordEditView
    static bool revealed(TestObject<PasswordEditView> auto &&view) { return in(view).reveal_; }
    static decltype(auto) hasChanges(TestObject<PasswordEditView> auto &&view) { return in(view).hasChanges(); }
    static decltype(auto) heading(TestObject<PasswordEditView> auto &&view) { return in(view).heading(); }
    static decltype(auto) errorText(TestObject<PasswordEditView> auto &&view) { return in(view).errorText(); }
    static decltype(auto) save(TestObject<PasswordEditView> auto &&view) { return in(view).save(); }
    static auto *titleField(TestObject<PasswordEditView> auto &&view) { return in(view).title_; }
    static auto *urlField(TestObject<PasswordEditView> auto &&view) { return in(view).url_; }
    static auto *usernameField(TestObject<PasswordEditView> auto &&view) { return in(view).username_; }
    static auto *passwordField(TestObject<PasswordEditView> auto &&view) { return in(view).password_; }
    static auto *codeField(TestObject<PasswordEditView> auto &&view) { return in(view).otpauth_; }
    static auto *notesField(TestObject<PasswordEditView> auto &&view) { return in(view).notes_; }
    static auto *errorLine(TestObject<PasswordEditView> auto &&view) { return in(view).error_; }
    static auto *scrollArea(TestObject<PasswordEditView> auto &&view) { return in(view).scroll_; }
    static auto *revealButton(TestObject<PasswordEditView> auto &&view) { return in(view).revealButton_; }
    static auto *generateButton(TestObject<PasswordEditView> auto &&view) { return in(view).generate_; }
    static auto *cancelButton(TestObject<PasswordEditView> auto &&view) { return in(view).cancel_; }
    static auto *saveButton(TestObject<PasswordEditView> auto &&view) { return in(view).save_; }

    // PasswordListModel
    static const auto &rows(TestObject<PasswordListModel> auto &&model) { return in(model).rows_; }

    // PasswordListBody
    static auto *layoutSwitch(TestObject<PasswordListBody> auto &&body) { return in(body).layoutSwitch_; }
    static auto *selectButton(TestObject<PasswordListBody> auto &&body) { return in(body).select_; }

    // PasswordListHeader
    static decltype(auto) caption(TestObject<PasswordListHeader> auto &&header) { return in(header).caption(); }
    static auto *importButton(TestObject<PasswordListHeader> auto &&header) { return in(header).import_; }
    static auto *narrowImportButton(TestObject<PasswordListHeader> auto &&header) { return in(header).narrowImport_; }
    static auto *exportButton(TestObject<PasswordListHeader> auto &&header) { return in(header).export_; }
    static auto *addButton(TestObject<PasswordListHeader> auto &&header) { return in(header).add_; }
    static decltype(auto) isNarrow(TestObject<PasswordListHeader> auto &&header) { return in(header).isNarrow(); }
    static auto *importChoice(TestObject<PasswordListHeader> auto &&header) { return in(header).choice_.data(); }

    // PasswordMergeSheet
    static decltype(auto) goForward(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).goForward(); }
    static decltype(auto) selectOption(TestObject<PasswordMergeSheet> auto &&sheet, auto &&...args)
    {
        return in(sheet).selectOption(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) toggleReveal(TestObject<PasswordMergeSheet> auto &&sheet, const QString &password)
    {
        return in(sheet).toggleReveal(password);
    }
    static const auto &plan(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).plan_; }
    static int step(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).step_; }
    static decltype(auto) stepCount(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).stepCount(); }
    static const auto &choices(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).choices_; }
    static bool changed(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).changed_; }
    static auto *gateSheet(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).gate_.data(); }
    static decltype(auto) stepText(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).stepText(); }
    static decltype(auto) stepTitle(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).stepTitle(); }
    static decltype(auto) contentTexts(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).contentTexts(); }
    static auto *backButton(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).back_; }
    static auto *primaryButton(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).primary_; }
    static auto *closeButton(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).close_; }
    static decltype(auto) contentButtons(TestObject<PasswordMergeSheet> auto &&sheet, const QString &text)
    {
        return in(sheet).contentButtons(text);
    }
    static decltype(auto) choiceCards(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).choiceCards(); }

    // PasswordSelectionActions
    static decltype(auto) selectedIDs(TestObject<PasswordSelectionActions> auto &&actions)
    {
        return in(actions).selectedIDs();
    }
    static decltype(auto) trashSelected(TestObject<PasswordSelectionActions> auto &&actions)
    {
        return in(actions).trashSelected();
    }
    static auto *countLabel(TestObject<PasswordSelectionActions> auto &&actions) { return in(actions).count_; }
    static auto *selectAllButton(TestObject<PasswordSelectionActions> auto &&actions) { return in(actions).selectAll_; }
    static auto *cancelButton(TestObject<PasswordSelectionActions> auto &&actions) { return in(actions).cancel_; }
    static auto *deleteButton(TestObject<PasswordSelectionActions> auto &&actions) { return in(actions).delete_; }
    static auto *mergeButton(TestObject<PasswordSelectionActions> auto &&actions) { return in(actions).merge_; }
    static auto *confirmation(TestObject<PasswordSelectionActions> auto &&actions)
    {
        return in(actions).confirmation_.data();
    }
    static auto *alertSheet(TestObject<PasswordSelectionActions> auto &&actions) { return in(actions).alert_.data(); }
    static auto *mergeSheet(TestObject<PasswordSelectionActions> auto &&actions)
    {
        return in(actions).mergeSheet_.data();
    }

    // ImportResultView
    static bool trashed(TestObject<ImportResultView> auto &&view) { return in(view).trashed_; }
    static decltype(auto) trashError(TestObject<ImportResultView> auto &&view) { return in(view).trashError(); }
    static decltype(auto) texts(TestObject<ImportResultView> auto &&view) { return in(view).texts(); }
    static auto *trashButton(TestObject<ImportResultView> auto &&view) { return in(view).trash_; }
    static auto *closeButton(TestObject<ImportResultView> auto &&view) { return in(view).close_; }
    static auto *xButton(TestObject<ImportResultView> auto &&view) { return in(view).x_; }

    // PasswordSheetHost
    static auto *resultSheet(TestObject<PasswordSheetHost> auto &&host) { return in(host).result_.data(); }
    static auto *formSheet(TestObject<PasswordSheetHost> auto &&host) { return in(host).form_.data(); }
    static auto *errorAlert(TestObject<PasswordSheetHost> auto &&host) { return in(host).alert_.data(); }

    // TOTPRow
    static const auto &code(TestObject<TOTPRow> auto &&row) { return in(row).code_; }
    static auto *captionLabel(TestObject<TOTPRow> auto &&row) { return in(row).caption_; }
    static auto *codeLabel(TestObject<TOTPRow> auto &&row) { return in(row).codeLabel_; }
    static auto *ring(TestObject<TOTPRow> auto &&row) { return in(row).ring_; }
    static auto *copyButton(TestObject<TOTPRow> auto &&row) { return in(row).copy_; }
    static decltype(auto) nextTickIn(TestObject<TOTPRow> auto &&row) { return in(row).nextTickIn(); }

    // platform::FileUserDefaults
    // Whether the last write reached the disk.
    static bool lastWriteSucceeded(TestObject<platform::FileUserDefaults> auto &&defaults)
    {
        return in(defaults).lastWriteSucceeded_;
    }

    // ChangeMasterPasswordSheet
    static auto *messageLabel(TestObject<ChangeMasterPasswordSheet> auto &&sheet) { return in(sheet).message_; }
    static auto *submitButton(TestObject<ChangeMasterPasswordSheet> auto &&sheet) { return in(sheet).submit_; }
    static decltype(auto) spinner(TestObject<ChangeMasterPasswordSheet> auto &&sheet) { return in(sheet).spinner(); }
    static bool isBusy(TestObject<ChangeMasterPasswordSheet> auto &&sheet) { return in(sheet).busy_; }

    // DeleteAccountSheet
    static decltype(auto) isLocalVault(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).isLocalVault(); }
    static auto *passwordField(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).password_; }
    static auto *notice(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).notice_; }
    static auto *accountRow(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).account_; }
    static auto *errorLabel(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).error_; }
    static auto *deleteButton(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).delete_; }
    static bool isBusy(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).busy_; }
    static decltype(auto) submit(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).submit(); }


    // SymbolLabel
    static const auto &symbol(TestObject<SymbolLabel> auto &&label) { return in(label).symbol_; }

    // SymbolTextLabel
    static auto *symbolLabel(TestObject<SymbolTextLabel> auto &&label) { return in(label).symbol_; }
    static decltype(auto) text(TestObject<SymbolTextLabel> auto &&label) { return in(label).text(); }

    // SettingsSheet
    static auto *titleLabel(TestObject<SettingsSheet> auto &&sheet) { return in(sheet).title_; }
    static auto *closeButton(TestObject<SettingsSheet> auto &&sheet) { return in(sheet).close_; }

    // ButtonSpinner
    static auto *spinner(TestObject<ButtonSpinner> auto &&spinner) { return in(spinner).spinner_; }

    // SettingsView
    static decltype(auto) isAccountVault(TestObject<SettingsView> auto &&view) { return in(view).isAccountVault(); }
    static auto *form(TestObject<SettingsView> auto &&view) { return in(view).form_; }
    static auto *accountSection(TestObject<SettingsView> auto &&view) { return in(view).account_; }
    static auto *emailRow(TestObject<SettingsView> auto &&view) { return in(view).emailRow_; }
    static auto *accountNote(TestObject<SettingsView> auto &&view) { return in(view).accountNote_; }
    static auto *modeRow(TestObject<SettingsView> auto &&view) { return in(view).modeRow_; }
    static auto *upgradeButton(TestObject<SettingsView> auto &&view) { return in(view).upgrade_; }
    static auto *noServerNote(TestObject<SettingsView> auto &&view) { return in(view).noServerNote_; }
    static auto *passwordSection(TestObject<SettingsView> auto &&view) { return in(view).password_; }
    static auto *changePasswordButton(TestObject<SettingsView> auto &&view) { return in(view).changePassword_; }
    static auto *passwordChangedLabel(TestObject<SettingsView> auto &&view) { return in(view).passwordChanged_; }
    static auto *passwordNote(TestObject<SettingsView> auto &&view) { return in(view).passwordNote_; }
    static auto *syncSection(TestObject<SettingsView> auto &&view) { return in(view).sync_; }
    static auto *damagedSection(TestObject<SettingsView> auto &&view) { return in(view).damaged_; }
    static auto *damagedLabel(TestObject<SettingsView> auto &&view) { return in(view).damagedLabel_; }
    static auto *refusedLabel(TestObject<SettingsView> auto &&view) { return in(view).refusedLabel_; }
    static auto *backupHost(TestObject<SettingsView> auto &&view) { return in(view).backupHost_; }
    static auto *backupSection(TestObject<SettingsView> auto &&view) { return in(view).backup_; }
    static auto *securitySection(TestObject<SettingsView> auto &&view) { return in(view).security_; }
    static auto *appearanceSection(TestObject<SettingsView> auto &&view) { return in(view).appearance_; }
    static auto *themePicker(TestObject<SettingsView> auto &&view) { return in(view).theme_; }
    static auto *deletionSection(TestObject<SettingsView> auto &&view) { return in(view).deletion_; }
    static auto *signOutButton(TestObject<SettingsView> auto &&view) { return in(view).signOut_; }
    static auto *deleteButton(TestObject<SettingsView> auto &&view) { return in(view).delete_; }
    static decltype(auto) changePasswordSheet(TestObject<SettingsView> auto &&view)
    {
        return in(view).changePasswordSheet();
    }
    static decltype(auto) deleteSheet(TestObject<SettingsView> auto &&view) { return in(view).deleteSheet(); }
    static decltype(auto) upgradeSheet(TestObject<SettingsView> auto &&view) { return in(view).upgradeSheet(); }
    static decltype(auto) signOutConfirmation(TestObject<SettingsView> auto &&view)
    {
        return in(view).signOutConfirmation();
    }

    // SyncSection
    static auto *statusLabel(TestObject<SyncSection> auto &&section) { return in(section).status_; }
    static auto *lastSyncRow(TestObject<SyncSection> auto &&section) { return in(section).lastSync_; }
    static auto *pendingRow(TestObject<SyncSection> auto &&section) { return in(section).pending_; }
    static auto *syncButton(TestObject<SyncSection> auto &&section) { return in(section).syncNow_; }
    static decltype(auto) refresh(TestObject<SyncSection> auto &&section) { return in(section).refresh(); }

    // SecuritySection
    // The "Hızlı açma" row without biometrics, else the switch.
    static auto *quickUnlockRow(TestObject<SecuritySection> auto &&section) { return in(section).quickUnlock_; }
    static auto *biometricSwitch(TestObject<SecuritySection> auto &&section) { return in(section).switch_; }
    static auto *biometricErrorLabel(TestObject<SecuritySection> auto &&section) { return in(section).biometricError_; }
    static auto *autoLockPicker(TestObject<SecuritySection> auto &&section) { return in(section).autoLock_; }
    static auto *explanationLabel(TestObject<SecuritySection> auto &&section) { return in(section).explanation_; }
    static auto *lockButton(TestObject<SecuritySection> auto &&section) { return in(section).lockNow_; }

    // sharing::SafetyCodeView
    static decltype(auto) isTicked(TestObject<sharing::SafetyCodeView> auto &&view) { return in(view).isTicked(); }
    static decltype(auto) codeText(TestObject<sharing::SafetyCodeView> auto &&view) { return in(view).codeText(); }
    static auto *warning(TestObject<sharing::SafetyCodeView> auto &&view) { return in(view).warning_; }
    static auto *tickBox(TestObject<sharing::SafetyCodeView> auto &&view) { return in(view).tick_; }

    // sharing::ShareManager
    static qint64 epoch(TestObject<sharing::ShareManager> auto &&manager) { return in(manager).epoch_; }
    static const auto &cache(TestObject<sharing::ShareManager> auto &&manager) { return in(manager).data_; }
    static decltype(auto) contactTrust(TestObject<sharing::ShareManager> auto &&manager, auto &&...args)
    {
        return in(manager).contactTrust(std::forward<decltype(args)>(args)...);
    }
    // True while the vault file lacks the newest cache.
    static bool cacheUnsaved(TestObject<sharing::ShareManager> auto &&manager) { return in(manager).cacheFile_->unsaved(); }
    // An operation, a refresh or a lookup is still running.
    static bool busy(TestObject<sharing::ShareManager> auto &&manager) { return in(manager).busy(); }

    // sharing::ShareMembersSheet
    static decltype(auto) isBusy(TestObject<sharing::ShareMembersSheet> auto &&sheet) { return in(sheet).isBusy(); }
    static decltype(auto) error(TestObject<sharing::ShareMembersSheet> auto &&sheet) { return in(sheet).error(); }
    static const auto &openCode(TestObject<sharing::ShareMembersSheet> auto &&sheet) { return in(sheet).openCode_; }
    static decltype(auto) isAdding(TestObject<sharing::ShareMembersSheet> auto &&sheet) { return in(sheet).isAdding(); }
    static const auto &rows(TestObject<sharing::ShareMembersSheet> auto &&sheet) { return in(sheet).rows_; }
    static decltype(auto) memberCount(TestObject<sharing::ShareMembersSheet> auto &&sheet)
    {
        return in(sheet).memberCount();
    }
    static decltype(auto) memberList(TestObject<sharing::ShareMembersSheet> auto &&sheet)
    {
        return in(sheet).memberList();
    }
    static auto *addButton(TestObject<sharing::ShareMembersSheet> auto &&sheet) { return in(sheet).add_; }
    static auto *doneButton(TestObject<sharing::ShareMembersSheet> auto &&sheet) { return in(sheet).done_; }
    static decltype(auto) confirmation(TestObject<sharing::ShareMembersSheet> auto &&sheet)
    {
        return in(sheet).confirmation();
    }

    // sharing::ShareRolePicker
    static auto role(TestObject<sharing::ShareRolePicker> auto &&picker) { return in(picker).role_; }
    static auto *writeButton(TestObject<sharing::ShareRolePicker> auto &&picker) { return in(picker).write_; }
    static auto *readButton(TestObject<sharing::ShareRolePicker> auto &&picker) { return in(picker).read_; }

    // sharing::ShareNoteSheet
    static const auto &found(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).found_; }
    static auto role(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).role_; }
    static decltype(auto) error(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).error(); }
    static auto *errorBox(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).error_; }
    static auto *emailField(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).email_; }
    static auto *rolePicker(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).picker_; }
    static auto *cancelButton(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).cancel_; }
    static auto *primaryButton(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).primary_; }
    static auto *safetyCode(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).code_; }
    static auto *noticeLabel(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).notice_; }
    static decltype(auto) findPerson(TestObject<sharing::ShareNoteSheet> auto &&sheet)
    {
        return in(sheet).findPerson();
    }

    // sharing::SharedNoteEditorView
    static qint64 baseRev(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).baseRev_; }
    static bool isBusy(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).busy_; }
    static auto *titleField(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).titleField_; }
    static auto *readOnlyTitle(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).roTitle_; }
    static auto *readOnlyNotice(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).notice_; }
    static auto *ownerLabel(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).owner_; }
    static auto *saveStateLabel(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).saveText_; }
    static auto *saveStateRow(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).saveRow_; }
    static auto *banner(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).banner_; }
    static auto *bannerText(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).bannerText_; }
    static auto *acceptButton(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).accept_; }
    static auto *declineButton(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).decline_; }
    static auto *copyButton(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).copy_; }
    static auto *endButton(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).end_; }
    static auto *leaveButton(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).leave_; }
    static decltype(auto) placeholderTitle(TestObject<sharing::SharedNoteEditorView> auto &&view)
    {
        return in(view).placeholderTitle();
    }
    static decltype(auto) confirmation(TestObject<sharing::SharedNoteEditorView> auto &&view)
    {
        return in(view).confirmation();
    }
    // The banner's buttons stand under its message.
    static bool bannerStacked(TestObject<sharing::SharedNoteEditorView> auto &&view) { return in(view).bannerStacked_; }

    // sharing::SharedNotesList
    static auto *listView(TestObject<sharing::SharedNotesList> auto &&list) { return in(list).list_; }
    static decltype(auto) emptyText(TestObject<sharing::SharedNotesList> auto &&list) { return in(list).emptyText(); }
    static decltype(auto) refusedText(TestObject<sharing::SharedNotesList> auto &&list) { return in(list).refusedText(); }

    // sharing::LeadBoldText
    static decltype(auto) text(TestObject<sharing::LeadBoldText> auto &&text) { return in(text).text(); }
    static QString boldPart(TestObject<sharing::LeadBoldText> auto &&text) { return in(text).bold_; }

    // APIClient
    static decltype(auto) setSession(TestObject<APIClient> auto &&client, auto &&...args)
    {
        return in(client).setSession(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) isRetired(TestObject<APIClient> auto &&client) { return in(client).isRetired(); }

    // SyncDebouncer
    static decltype(auto) isWaiting(TestObject<SyncDebouncer> auto &&debouncer) { return in(debouncer).isWaiting(); }

    // SyncEngine
    // The server time of the last completed trash expiry (memory only).
    static auto lastTrashExpiry(TestObject<SyncEngine> auto &&engine) { return in(engine).lastTrashExpiry_; }

    // AutoLockTimer
    static const auto &delay(TestObject<AutoLockTimer> auto &&timer) { return in(timer).delay_; }

    // BiometricDEKStore
    static auto biometryKind(TestObject<BiometricDEKStore> auto &&store)
    {
        return in(store).biometrics_.biometryKind();
    }

    // FoldedTexts
    static decltype(auto) clear(TestObject<FoldedTexts> auto &&texts) { return in(texts).clear(); }
    // How many parts of the notes are being folded in advance, or were.
    static std::size_t preparedParts(TestObject<FoldedTexts> auto &&texts) { return in(texts).preparing_.size(); }

    // PendingSaveStore
    static decltype(auto) files(TestObject<PendingSaveStore> auto &&store, const QString &extension)
    {
        return in(store).files(extension);
    }

    // LocalStore
    static void setLoadProblem(TestObject<LocalStore> auto &&store, auto problem) { in(store).loadProblem_ = problem; }

    // Vault
    static const auto &newBlankNotes(TestObject<Vault> auto &&vault) { return in(vault).newBlankNotes_; }
    static auto lastTrashExpiry(TestObject<Vault> auto &&vault) { return in(vault).lastTrashExpiry_; }
    static auto &foldedTexts(TestObject<Vault> auto &&vault) { return in(vault).folded_; }
    static decltype(auto) storeNote(
        TestObject<Vault> auto &&vault, const QString &id, const NotePayload &payload, bool deleted)
    {
        return in(vault).storeNote(id, payload, deleted);
    }
    static decltype(auto) trashedNotes(TestObject<Vault> auto &&vault) { return in(vault).trashedNotes(); }
    static decltype(auto) applyPasswordImport(
        TestObject<Vault> auto &&vault, const QByteArray &bytes, const PasswordCSVImporter &importer)
    {
        return in(vault).applyPasswordImport(bytes, importer);
    }

    // CaptureVoiceRecorder
    static decltype(auto) isRecording(TestObject<CaptureVoiceRecorder> auto &&recorder)
    {
        return in(recorder).isRecording();
    }
    static decltype(auto) holdsActivity(TestObject<CaptureVoiceRecorder> auto &&recorder)
    {
        return in(recorder).holdsActivity();
    }

    // MediaVoicePlayer
    static decltype(auto) isLoaded(TestObject<MediaVoicePlayer> auto &&player) { return in(player).isLoaded(); }
    static decltype(auto) isReady(TestObject<MediaVoicePlayer> auto &&player) { return in(player).isReady(); }

    // VoiceConvertSheet
    static decltype(auto) retry(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).retry(); }
    // The parts of the current screen, for tests and shots; none when the
    // screen has no such part.
    static auto *cancelButton(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).cancel_; }
    static auto *strongButton(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).strong_; }
    static const auto &languageButtons(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).languages_; }
    static auto *progressBar(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).progress_; }
    static auto *captionLabel(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).caption_; }
    static auto *transcriptBox(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).transcript_; }
    static auto *warningNotice(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).warning_; }
    // "İngilizce olarak yazıya döküldü" over an English transcript.
    static auto *languageNote(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).languageNote_; }
    static auto *bodyLabel(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).body_; }
    static auto *dangerLabel(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).danger_; }
    static auto *titleField(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).title_; }
    static auto *textEditor(TestObject<VoiceConvertSheet> auto &&sheet) { return in(sheet).text_; }

    // VoicePlayerController
    static decltype(auto) setProblems(
        TestObject<VoicePlayerController> auto &&controller, const QMap<QString, QString> &problems)
    {
        return in(controller).setProblems(problems);
    }
    static const auto &knownDurations(TestObject<VoicePlayerController> auto &&controller)
    {
        return in(controller).knownDurations_;
    }
    static decltype(auto) handleEvent(TestObject<VoicePlayerController> auto &&controller, auto &&...args)
    {
        return in(controller).handleEvent(std::forward<decltype(args)>(args)...);
    }

    // VoiceRecorderController
    static const auto &owner(TestObject<VoiceRecorderController> auto &&controller) { return in(controller).owner_; }
    static decltype(auto) recordingFile(TestObject<VoiceRecorderController> auto &&controller)
    {
        return in(controller).recordingFile();
    }

    // VoiceRecordingBar
    static decltype(auto) showsSaving(TestObject<VoiceRecordingBar> auto &&bar) { return in(bar).showsSaving(); }
    static auto *timeLabel(TestObject<VoiceRecordingBar> auto &&bar) { return in(bar).time_; }
    static auto *cancelButton(TestObject<VoiceRecordingBar> auto &&bar) { return in(bar).cancel_; }
    static auto *finishButton(TestObject<VoiceRecordingBar> auto &&bar) { return in(bar).finish_; }
    static decltype(auto) isTicking(TestObject<VoiceRecordingBar> auto &&bar) { return in(bar).isTicking(); }
    static decltype(auto) tick(TestObject<VoiceRecordingBar> auto &&bar) { return in(bar).tick(); }

    // VoiceNoticeBanner
    static decltype(auto) text(TestObject<VoiceNoticeBanner> auto &&banner) { return in(banner).text(); }
    static auto *closeButton(TestObject<VoiceNoticeBanner> auto &&banner) { return in(banner).close_; }

    // VoicePlaybackBar
    static const auto &meta(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).meta_; }
    static auto *playButton(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).play_; }
    static auto *trashButton(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).trash_; }
    // "Nota dönüştür"; none without a conversion or when the note is locked.
    static auto *convertButton(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).convert_; }
    static auto *slider(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).slider_; }
    static auto *positionLabel(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).position_; }
    static auto *durationLabel(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).duration_; }
    static auto *loadingLabel(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).loading_; }
    static auto *problemLabel(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).problem_; }
    static decltype(auto) playSymbol(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).playSymbol(); }
    static decltype(auto) isTicking(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).isTicking(); }
    static decltype(auto) tick(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).tick(); }
    static decltype(auto) deleteRecording(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).deleteRecording(); }
    // The open confirmation, if any.
    static auto *confirmation(TestObject<VoicePlaybackBar> auto &&bar) { return in(bar).confirm_.data(); }

private:
    template <class T> static decltype(auto) in(T &&o) { return testaccess::object(std::forward<T>(o)); }
};

} // namespace pellum
