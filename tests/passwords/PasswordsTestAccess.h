/*
 * Lets tests and the screenshot program reach into the password views, models and sheets through
 * static functions, so those classes need no public getters made for testing. A call passes its
 * object to `in`, inherited from TestObjectAccess, then reads a member or calls a member function
 * on the result. Plain flags and numbers come back as copies, widgets as pointers, and containers
 * such as the merge plan as const references into the object. The struct keeps no state of its
 * own, so the order of calls matters only through the object being looked at.
 */
#pragma once

// What the tests look at inside the classes of src/passwords/ (see
// support/TestObject.h): each such class names PasswordsTestAccess its friend.

#include "support/TestObject.h"

#include <QString>

#include <utility>

namespace pellum {

// Forward declarations are enough here because the accessors below are templates: the members they
// name are looked up only when a test calls one. The calling file must therefore include the full
// header of the class it looks into, and a renamed member shows up as a compile error at that
// call.
class ImportResultView;
class PasswordDetailView;
class PasswordEditView;
class PasswordListBody;
class PasswordListHeader;
class PasswordListModel;
class PasswordMergeSheet;
class PasswordSelectionActions;
class PasswordSheetHost;
class TOTPRow;

// Friendship is not inherited in C++, so the member reads have to stand in this struct's own
// functions; moving them to the base or to a derived helper would lose the access. Several names
// occur more than once, such as revealed, texts and cancelButton. The TestObject constraint on the
// first parameter picks the overload, so a new accessor may reuse a name as long as it is
// constrained to another class.
struct PasswordsTestAccess : TestObjectAccess {
    // PasswordDetailView
    static bool revealed(TestObject<PasswordDetailView> auto &&view) { return in(view).reveal_; }
    // True while the page shows "Parola bulunamadı".
    static bool isMissing(TestObject<PasswordDetailView> auto &&view) { return in(view).missing_; }
    // The reveal may have to wait for the gate. ShotsMain therefore runs any request pending in
    // its UIState right after this call, before it looks at the page.
    static decltype(auto) toggleReveal(TestObject<PasswordDetailView> auto &&view) { return in(view).toggleReveal(); }
    // decltype(auto) hands on exactly what the view's own function returns, a reference as a
    // reference and void as void. The accessor stays right when that return type changes.
    static decltype(auto) button(TestObject<PasswordDetailView> auto &&view, const QString &accessibleName)
    {
        return in(view).button(accessibleName);
    }
    static decltype(auto) valueText(TestObject<PasswordDetailView> auto &&view, const QString &caption)
    {
        return in(view).valueText(caption);
    }
    static decltype(auto) texts(TestObject<PasswordDetailView> auto &&view) { return in(view).texts(); }
    // data() takes the plain pointer out of its holder at the moment of the call, and the caller
    // does not own the object. Ask again after an action that may close or replace it instead of
    // keeping the pointer; the same holds for the other accessors that end in data().
    static auto *codeRow(TestObject<PasswordDetailView> auto &&view) { return in(view).codeRow_.data(); }
    static auto *trashConfirmation(TestObject<PasswordDetailView> auto &&view) { return in(view).confirmation_.data(); }

    // PasswordEditView
    static bool revealed(TestObject<PasswordEditView> auto &&view) { return in(view).reveal_; }
    static decltype(auto) hasChanges(TestObject<PasswordEditView> auto &&view) { return in(view).hasChanges(); }
    static decltype(auto) heading(TestObject<PasswordEditView> auto &&view) { return in(view).heading(); }
    static decltype(auto) errorText(TestObject<PasswordEditView> auto &&view) { return in(view).errorText(); }
    // Calls the form's function directly, without a click on saveButton, so whether that button is
    // enabled plays no part.
    static decltype(auto) save(TestObject<PasswordEditView> auto &&view) { return in(view).save(); }
    // `auto *` compiles only if the member is a pointer. A field turned into a held value or a
    // smart pointer has to be unwrapped here, as codeRow does with data().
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
    // Moves the sheet without going through primaryButton, so a test of the button itself has to
    // click that instead.
    static decltype(auto) selectOption(TestObject<PasswordMergeSheet> auto &&sheet, auto &&...args)
    {
        // The arguments are deduced and forwarded with their value category, so this header need
        // not know the parameter types of selectOption. A bare braced list cannot be deduced: a
        // caller has to name the type, as in `QString{}`.
        return in(sheet).selectOption(std::forward<decltype(args)>(args)...);
    }
    // The password is named by its text, not by an entry id. Two entries with the same password
    // are one and the same to this call.
    static decltype(auto) toggleReveal(TestObject<PasswordMergeSheet> auto &&sheet, const QString &password)
    {
        return in(sheet).toggleReveal(password);
    }
    // A reference into the sheet, not a copy: it must not outlive the sheet, and it shows later
    // changes to the plan. Copy it first to compare the plan before and after an action.
    static const auto &plan(TestObject<PasswordMergeSheet> auto &&sheet) { return in(sheet).plan_; }
    // Counts from 0, while stepCount is a total: with three steps the last one is 2. ShotsMain
    // stops when step + 1 reaches stepCount.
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
    // Reads the same-named member as trashConfirmation does for the detail page. The two accessors
    // have different names, so a test has to use the one that belongs to its class.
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
    // The host's sheets are read one by one, each from its own holder, so a test can check which
    // of them is there after an action.
    static auto *formSheet(TestObject<PasswordSheetHost> auto &&host) { return in(host).form_.data(); }
    static auto *errorAlert(TestObject<PasswordSheetHost> auto &&host) { return in(host).alert_.data(); }

    // TOTPRow
    static const auto &code(TestObject<TOTPRow> auto &&row) { return in(row).code_; }
    static auto *captionLabel(TestObject<TOTPRow> auto &&row) { return in(row).caption_; }
    static auto *codeLabel(TestObject<TOTPRow> auto &&row) { return in(row).codeLabel_; }
    static auto *ring(TestObject<TOTPRow> auto &&row) { return in(row).ring_; }
    static auto *copyButton(TestObject<TOTPRow> auto &&row) { return in(row).copy_; }
    static decltype(auto) nextTickIn(TestObject<TOTPRow> auto &&row) { return in(row).nextTickIn(); }
};

} // namespace pellum
