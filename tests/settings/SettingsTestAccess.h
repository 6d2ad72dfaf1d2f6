/*
 * Lets tests read members of the settings widgets and call some of their methods without adding
 * public accessors to them. A test hands over a widget, in() turns the argument into the object,
 * and the accessor returns the member or the result of the call. Nothing is stored here, so a
 * returned pointer is good only as long as the widget it came from. Functions of the same name for
 * different classes are told apart by the TestObject constraint on their parameter.
 */
#pragma once

// What the tests look at inside the classes of src/settings/ (see
// support/TestObject.h): each such class names SettingsTestAccess its friend.

#include "support/TestObject.h"

namespace pellum {

// Names are enough here, because the accessors are templates and look into a class only when used.
// A test that calls one has to include the full header of the class concerned; a renamed member
// shows up as an error in that test.
class ChangeMasterPasswordSheet;
class DeleteAccountSheet;
class SecuritySection;
class SettingsSheet;
class SettingsView;
class SymbolLabel;
class SymbolTextLabel;
class SyncSection;

// The return types follow the members: "auto *" compiles only for a plain pointer, so turning such
// a field into an object or a smart pointer breaks its accessor, and decltype(auto) passes on
// exactly what the called method returns, references included.
struct SettingsTestAccess : TestObjectAccess {
    // ChangeMasterPasswordSheet
    static auto *messageLabel(TestObject<ChangeMasterPasswordSheet> auto &&sheet) { return in(sheet).message_; }
    static decltype(auto) spinner(TestObject<ChangeMasterPasswordSheet> auto &&sheet) { return in(sheet).spinner(); }
    // Returns the flag as it is at this moment. To wait for a change, call it again inside the
    // waiting condition, as a stored result never updates.
    static bool isBusy(TestObject<ChangeMasterPasswordSheet> auto &&sheet) { return in(sheet).busy_; }

    // DeleteAccountSheet
    static decltype(auto) isLocalVault(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).isLocalVault(); }
    static auto *passwordField(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).password_; }
    static auto *notice(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).notice_; }
    static auto *errorLabel(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).error_; }
    static auto *deleteButton(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).delete_; }
    static bool isBusy(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).busy_; }
    // Runs the sheet's real submit(), not a query: it goes past the button and whether that is
    // enabled.
    static decltype(auto) submit(TestObject<DeleteAccountSheet> auto &&sheet) { return in(sheet).submit(); }

    // SymbolLabel
    static const auto &symbol(TestObject<SymbolLabel> auto &&label) { return in(label).symbol_; }

    // SymbolTextLabel
    static auto *symbolLabel(TestObject<SymbolTextLabel> auto &&label) { return in(label).symbol_; }
    static decltype(auto) text(TestObject<SymbolTextLabel> auto &&label) { return in(label).text(); }

    // SettingsSheet
    static auto *titleLabel(TestObject<SettingsSheet> auto &&sheet) { return in(sheet).title_; }
    // Works for the sheets derived from SettingsSheet too, so the password and the delete sheet
    // need no accessors of their own for the title and the close button.
    static auto *closeButton(TestObject<SettingsSheet> auto &&sheet) { return in(sheet).close_; }

    // SettingsView
    static decltype(auto) isAccountVault(TestObject<SettingsView> auto &&view) { return in(view).isAccountVault(); }
    static auto *emailRow(TestObject<SettingsView> auto &&view) { return in(view).emailRow_; }
    static auto *accountNote(TestObject<SettingsView> auto &&view) { return in(view).accountNote_; }
    static auto *modeRow(TestObject<SettingsView> auto &&view) { return in(view).modeRow_; }
    static auto *noServerNote(TestObject<SettingsView> auto &&view) { return in(view).noServerNote_; }
    static auto *passwordNote(TestObject<SettingsView> auto &&view) { return in(view).passwordNote_; }
    static auto *syncSection(TestObject<SettingsView> auto &&view) { return in(view).sync_; }
    static auto *damagedLabel(TestObject<SettingsView> auto &&view) { return in(view).damagedLabel_; }
    static auto *refusedLabel(TestObject<SettingsView> auto &&view) { return in(view).refusedLabel_; }
    static auto *backupHost(TestObject<SettingsView> auto &&view) { return in(view).backupHost_; }
    static auto *backupSection(TestObject<SettingsView> auto &&view) { return in(view).backup_; }
    static auto *securitySection(TestObject<SettingsView> auto &&view) { return in(view).security_; }
    static auto *deleteButton(TestObject<SettingsView> auto &&view) { return in(view).delete_; }
    // This and the three accessors below it call methods of the view instead of reading fields, so
    // anything those methods do happens on each call.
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
    // Calls the section's own refresh(), so a test can trigger it directly.
    static decltype(auto) refresh(TestObject<SyncSection> auto &&section) { return in(section).refresh(); }

    // SecuritySection
    // The "Hızlı açma" row without biometrics, else the switch.
    static auto *quickUnlockRow(TestObject<SecuritySection> auto &&section) { return in(section).quickUnlock_; }
    static auto *biometricErrorLabel(TestObject<SecuritySection> auto &&section) { return in(section).biometricError_; }
};

} // namespace pellum
