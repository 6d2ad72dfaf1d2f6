/*
 * Lets tests read private members of the two import and export sheets and their controllers, and
 * call a few of their private methods. Each accessor is a static template constrained by
 * TestObject to one class, so a name such as controller or cancelButton can be shared: the class
 * of the argument picks the overload. The inherited in() turns the argument into the object
 * itself, which is why tests may pass either a smart pointer or a plain reference. Nothing is
 * stored here; what an accessor returns reflects the object at the moment of the call.
 */
#pragma once

// What the tests look at inside the classes of src/passwordio/ (see
// support/TestObject.h): each such class names PasswordIOTestAccess its friend.

#include "support/TestObject.h"

#include <QtGlobal>

#include <utility>

namespace pellum {

// Forward declarations are enough because the accessors are templates, whose member lookups wait
// until they are used. A test that calls one must include the header of the class concerned.
class OTPImportController;
class OTPImportSheet;
class PasswordExportController;
class PasswordExportSheet;

struct PasswordIOTestAccess : TestObjectAccess {
    // OTPImportController
    static const auto &error(TestObject<OTPImportController> auto &&controller) { return in(controller).state_.error; }
    // Tells whether input is still held back, for instance while the gate is on screen, without
    // handing out the input itself.
    static bool hasPending(TestObject<OTPImportController> auto &&controller)
    {
        return in(controller).pending_.has_value();
    }
    static bool hasParsed(TestObject<OTPImportController> auto &&controller)
    {
        return in(controller).parsed_.has_value();
    }
    static qint64 run(TestObject<OTPImportController> auto &&controller) { return in(controller).run_; }
    // Forwarding the arguments and returning decltype(auto) keep the exact types and references of
    // the private method, so its signature can change without an edit here.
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
    // A pointer fetched before a step change must not be used after it; ask again instead.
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
    // Starts the export without a key press or a click, so a test can catch the sheet in the state
    // right after the start.
    static decltype(auto) startExport(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).startExport(); }
    static auto *masterField(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).master_; }
    static decltype(auto) formatButton(TestObject<PasswordExportSheet> auto &&sheet, auto &&...args)
    {
        return in(sheet).formatButton(std::forward<decltype(args)>(args)...);
    }
    static auto *exportButton(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).export_; }
    static auto *cancelButton(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).cancel_; }
    static auto *closeButton(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).close_; }
    // Null while no save panel is open; tests wait for it to become non-null as the sign that the
    // export is ready to be saved.
    static auto *savePanel(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).panel_.data(); }
    static decltype(auto) texts(TestObject<PasswordExportSheet> auto &&sheet) { return in(sheet).texts(); }
};

} // namespace pellum
