/*
 * Lets tests read private fields and call private methods of the sharing views and the share
 * manager without widening those classes. Every accessor is a static template: TestObject picks
 * the one for the argument's class, in() gives the object to look into, and the accessor names a
 * field or passes a call on. Nothing is kept here: pointers and references lead into the examined
 * object and must not outlive it, whereas results declared by value are copies of that moment.
 */
#pragma once

// What the tests look at inside the classes of src/sharing/ (see
// support/TestObject.h): each such class names SharingTestAccess its friend.

#include "support/TestObject.h"

#include <QString>

#include <utility>

namespace pellum {

namespace sharing {
// Declarations are enough because the accessors are templates, whose bodies are checked against
// the class only when a test calls them. A test therefore includes the header of the class it
// looks into, and a renamed field breaks the callers of its accessor, not this header.
class LeadBoldText;
class SafetyCodeView;
class ShareManager;
class ShareMembersSheet;
class ShareNoteSheet;
class ShareRolePicker;
class SharedNoteEditorView;
class SharedNotesList;
} // namespace sharing

// Friendship is not inherited in C++, so the private names have to be written in the bodies of
// this struct itself. An accessor moved to the base or to a derived struct would lose its access.
struct SharingTestAccess : TestObjectAccess {
    // sharing::SafetyCodeView
    static decltype(auto) isTicked(TestObject<sharing::SafetyCodeView> auto &&view) { return in(view).isTicked(); }
    static decltype(auto) codeText(TestObject<sharing::SafetyCodeView> auto &&view) { return in(view).codeText(); }
    // "auto *" deduces from a raw pointer only. If the field became a smart pointer, an accessor
    // of this form would stop compiling at its first use and would have to hand out get() instead.
    static auto *warning(TestObject<sharing::SafetyCodeView> auto &&view) { return in(view).warning_; }
    static auto *tickBox(TestObject<sharing::SafetyCodeView> auto &&view) { return in(view).tick_; }

    // sharing::ShareManager
    static qint64 epoch(TestObject<sharing::ShareManager> auto &&manager) { return in(manager).epoch_; }
    // The manager's own data, not a copy: a later refresh or operation can change what the
    // reference shows. Copy the parts to compare before letting the event loop run.
    static const auto &cache(TestObject<sharing::ShareManager> auto &&manager) { return in(manager).data_; }
    static decltype(auto) contactTrust(TestObject<sharing::ShareManager> auto &&manager, auto &&...args)
    {
        // Each argument keeps its value category, so a temporary arrives as a temporary and the
        // call behaves like a direct one. decltype(auto) likewise keeps a returned reference a
        // reference.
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
    // The editor view has an accessor of the same name; the two are told apart by their TestObject
    // constraint alone. The same goes for error, role and isBusy, so a new accessor may reuse a
    // name if its class differs.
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
    // The role_ the sheet itself holds, read apart from the field of the same name in
    // ShareRolePicker; comparing the two shows whether a choice has reached the sheet.
    static auto role(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).role_; }
    static decltype(auto) error(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).error(); }
    static auto *errorBox(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).error_; }
    static auto *emailField(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).email_; }
    static auto *rolePicker(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).picker_; }
    static auto *cancelButton(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).cancel_; }
    static auto *primaryButton(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).primary_; }
    static auto *safetyCode(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).code_; }
    static auto *noticeLabel(TestObject<sharing::ShareNoteSheet> auto &&sheet) { return in(sheet).notice_; }
    // Works on what emailField() holds: set the text, call this, then run the event loop until the
    // sheet's isBusy() is false. Before that, found() and error() may still show the state from
    // before the lookup.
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
    // A copy, so it stays valid after the label has changed or gone.
    static QString boldPart(TestObject<sharing::LeadBoldText> auto &&text) { return in(text).bold_; }
};

} // namespace pellum
