/*
 * Gives tests one named way to each private member they look at, so that a renamed member is
 * mended here and not in every test. The functions only pass a call on or hand out a member; they
 * keep no state. Those for objects are templates constrained to one class, which lets several
 * classes share a name such as shownText and leaves the choice to the argument's type.
 */
#pragma once

// What the tests look at inside the classes of src/app/ui/ (see
// support/TestObject.h): each such class names AppUITestAccess its friend.

#include "support/TestObject.h"

#include <utility>

namespace pellum {

// Declarations are enough here, because members are looked up only when a test uses one of the
// templates. That test has to include the header of the real class.
class AppStyle;
class AppTheme;
class ButtonSpinner;
class Callout;
class ConfirmSheet;
class ConfirmSheetButton;
class ElidedLabel;
class KeyboardFocus;
class LabeledField;
class NotebookDot;
class PaletteLabel;
class ProgressSpinner;
class SearchField;
class SectionLabel;
class TagPill;
class ToastView;

struct AppUITestAccess : TestObjectAccess {
    // AppStyle
    template <class C = AppStyle> static decltype(auto) isApplied(auto &&...args)
    {
        // A static function has no object whose type could delay the lookup. The parameter C does
        // that instead: it defaults to AppStyle, and the class need not be complete until the
        // call.
        return C::isApplied(std::forward<decltype(args)>(args)...);
    }

    // AppTheme
    static decltype(auto) setSystemAppearance(TestObject<AppTheme> auto &&theme, auto &&...args)
    {
        // Forwarding keeps each argument an lvalue or rvalue as the test passed it.
        return in(theme).setSystemAppearance(std::forward<decltype(args)>(args)...);
    }
    // The appearance every window draws in now.
    static auto appearance(TestObject<AppTheme> auto &&theme) { return in(theme).current_; }

    // ConfirmSheet
    static decltype(auto) title(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).title(); }
    // The tests pass a sheet here through a pointer and elsewhere as an object; in() takes both.
    static decltype(auto) message(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).message(); }
    // What Return and Escape press.
    static auto *defaultButton(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).default_; }
    // Returns the sheet's own pointer. The button belongs to the interface, so a test may look at
    // it or click it but must not delete it.
    static auto *cancelButton(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).cancel_; }
    // The button that closed the sheet; null while open and when the sheet
    // was closed without one.
    static auto *clickedButton(TestObject<ConfirmSheet> auto &&sheet) { return in(sheet).clicked_; }

    // ConfirmSheetButton
    static decltype(auto) fillColour(TestObject<ConfirmSheetButton> auto &&button) { return in(button).fillColour(); }

    // KeyboardFocus
    template <class C = KeyboardFocus> static decltype(auto) instance() { return C::instance(); }
    template <class C = KeyboardFocus> static decltype(auto) setTakesFocusRing(auto &&...args)
    {
        // Sets something on the class and not on one object, so the effect is not tied to a single
        // widget of the test.
        return C::setTakesFocusRing(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) ringedWidget(TestObject<KeyboardFocus> auto &&focus) { return in(focus).ringedWidget(); }
    static decltype(auto) ring(TestObject<KeyboardFocus> auto &&focus) { return in(focus).ring(); }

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
    // A reference into the view, not a copy: it shows later changes and must not be used once the
    // view is gone.
    static const auto &look(TestObject<ToastView> auto &&view) { return in(view).look_; }

    // Callout
    static auto tint(TestObject<Callout> auto &&callout) { return in(callout).m_tint; }

    // PaletteLabel
    static decltype(auto) shownText(TestObject<PaletteLabel> auto &&label) { return in(label).shownText(); }
    // Named colour for the tests but answered by textColour(), so it is the colour of the text and
    // not of the background.
    static decltype(auto) colour(TestObject<PaletteLabel> auto &&label) { return in(label).textColour(); }

    // ProgressSpinner
    static decltype(auto) isTurning(TestObject<ProgressSpinner> auto &&spinner) { return in(spinner).isTurning(); }

    // ButtonSpinner
    static auto *spinner(TestObject<ButtonSpinner> auto &&spinner) { return in(spinner).spinner_; }
};

} // namespace pellum
