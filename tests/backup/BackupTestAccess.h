/*
 * Static functions that give tests the fields and internal methods of the backup classes. An
 * accessor takes an object that the TestObject constraint ties to one class, passes it through
 * in() of TestObjectAccess and names the member on the result. As the parameters are template
 * parameters, a member is looked up when a test calls the accessor, and accessors of the same name
 * for two classes are told apart by their constraint. No state is kept here, so an accessor shows
 * the object as it is at the moment of the call.
 */
#pragma once

// What the tests look at inside the classes of src/backup/ (see
// support/TestObject.h): each such class names BackupTestAccess its friend.

#include "support/TestObject.h"

#include <QtGlobal>

#include <utility>

namespace pellum {

// Declarations are enough here: a class has to be complete only where a test calls one of its
// accessors. That test includes the header of the class itself.
class BackupController;
class BackupFlowHost;
class BackupKeyCopy;
class BackupPlainStream;
class BackupProgressView;
class BackupSection;
class BackupSecureField;
class BackupSheet;
class BackupStop;
class RestoreSheet;

struct BackupTestAccess : TestObjectAccess {
    // BackupController
    static const auto &pendingPassword(TestObject<BackupController> auto &&controller)
    {
        // A reference to the field, not a copy: it follows later changes and must not outlive the
        // controller.
        return in(controller).pendingPassword_;
    }
    // By value, so a number kept from before a step can be compared with the one after it.
    static qint64 generation(TestObject<BackupController> auto &&controller) { return in(controller).generation_; }
    // decltype(auto) passes on exactly what the method returns: a reference stays a reference and
    // a value stays a value.
    static decltype(auto) isTaskRunning(TestObject<BackupController> auto &&controller)
    {
        return in(controller).isTaskRunning();
    }

    // BackupPlainStream
    static decltype(auto) nextChunk(TestObject<BackupPlainStream> auto &&stream) { return in(stream).nextChunk(); }

    // BackupStop
    static decltype(auto) reason(TestObject<BackupStop> auto &&stop) { return in(stop).reason(); }
    // Forwarding lets a temporary callable be moved into onStop, so a move-only one works too.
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
    // Not the button of cancelButton: this one stops a running job, the other leaves the form.
    static auto *runningCancelButton(TestObject<BackupSheet> auto &&sheet) { return in(sheet).runningCancel_; }
    static auto *closeButton(TestObject<BackupSheet> auto &&sheet) { return in(sheet).close_; }
    static auto *progressView(TestObject<BackupSheet> auto &&sheet) { return in(sheet).progress_; }
    static auto *spinner(TestObject<BackupSheet> auto &&sheet) { return in(sheet).spinner_; }
    static auto *failureLabel(TestObject<BackupSheet> auto &&sheet) { return in(sheet).failure_; }
    static auto *summaryLabel(TestObject<BackupSheet> auto &&sheet) { return in(sheet).summary_; }
    static decltype(auto) noticeCallouts(TestObject<BackupSheet> auto &&sheet) { return in(sheet).noticeCallouts(); }

    // RestoreSheet
    static const auto &file(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).file_; }
    // Shares its name with the BackupSheet accessor; the constraint picks the right one from the
    // type of the sheet.
    static auto *passwordField(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).password_; }
    static auto *restoreButton(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).restore_; }
    static auto *cancelButton(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).cancel_; }
    static auto *closeButton(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).close_; }
    static auto *failureLabel(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).failure_; }
    static auto *resultLabel(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).result_; }
    static auto *fileLabel(TestObject<RestoreSheet> auto &&sheet) { return in(sheet).fileName_; }

    // BackupFlowHost
    static auto *gateSheet(TestObject<BackupFlowHost> auto &&host) { return in(host).gateSheet_.data(); }
    // auto * deduces from a raw pointer alone, hence data() on the holder. The result is null
    // before a sheet is presented, so tests check it first.
    static auto *backupSheet(TestObject<BackupFlowHost> auto &&host) { return in(host).backupSheet_.data(); }
    static auto *restoreSheet(TestObject<BackupFlowHost> auto &&host) { return in(host).restoreSheet_.data(); }

    // BackupSection
    static auto *backupButton(TestObject<BackupSection> auto &&section) { return in(section).backup_; }
    // The section's button starts the restore flow, while the RestoreSheet accessor of this name
    // gives the button that starts the job.
    static auto *restoreButton(TestObject<BackupSection> auto &&section) { return in(section).restore_; }
    static auto *problemLabel(TestObject<BackupSection> auto &&section) { return in(section).problem_; }
    static auto *descriptionLabel(TestObject<BackupSection> auto &&section) { return in(section).description_; }
};

} // namespace pellum
