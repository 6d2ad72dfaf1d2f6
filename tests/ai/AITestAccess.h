#pragma once

// What the tests look at inside the classes of src/ai/ (see
// support/TestObject.h): each such class names AITestAccess its friend.

#include "support/TestObject.h"

namespace pellum {

class AIKeySection;
class PolishDialog;

struct AITestAccess : TestObjectAccess {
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
    static decltype(auto) texts(TestObject<PolishDialog> auto &&dialog) { return in(dialog).texts(); }
};

} // namespace pellum
