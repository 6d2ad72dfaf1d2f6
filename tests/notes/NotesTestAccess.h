/*
 * Opens the private parts of the note widgets, models and controllers to the tests through one set
 * of static functions. Each function takes an object of the class named in its constraint, passes
 * it through in() and then reads a member or calls a method on the result. Nothing is stored here,
 * so what a test sees is the state of the object at that moment. Fields come back as values,
 * pointers or const references, while calls hand on whatever the method returns.
 */
#pragma once

// What the tests look at inside the classes of src/notes/ (see
// support/TestObject.h): each such class names NotesTestAccess its friend.

#include "support/TestObject.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace pellum {

// Declarations are enough here. Every function below is a template, so a member such as m_links is
// only looked up when a test calls that function, and a test needs the full header of just the
// classes it uses.
class EditorHeader;
class FormatToolbar;
class MarkdownBodyView;
class NoteBodyEdit;
class NoteCardDelegate;
class NoteCardModel;
class NoteCounts;
class NoteEditorController;
class NoteEditorView;
class NoteHistory;
class NoteListCardView;
class NoteTitleField;
class QuickCaptureSheet;
class StickerWindow;
class StickerWindowGroup;
class TagArea;
class TagChip;
class TrashView;

// Friendship isn't inherited in C++, so the private members have to be named in this struct itself
// and not in its base or in a struct derived from it. The constraint on each parameter turns a
// call with an object of the wrong class into an error at the call, before the body is looked at.
struct NotesTestAccess : TestObjectAccess {
    // MarkdownBodyView
    static bool links(TestObject<MarkdownBodyView> auto &&view) { return in(view).m_links; }
    // With decltype(auto) the result keeps the exact type of the method called: a reference stays
    // a reference and a value stays a value. Plain auto would copy where the method gives a
    // reference.
    static decltype(auto) appearance(TestObject<MarkdownBodyView> auto &&view) { return in(view).appearance(); }
    static decltype(auto) setLinkOpener(TestObject<MarkdownBodyView> auto &&view, auto &&...args)
    {
        // The arguments are forwarded as they came, so a temporary can still be moved from and the
        // signature of the method isn't repeated here.
        return in(view).setLinkOpener(std::forward<decltype(args)>(args)...);
    }
    // Refers to the live member and makes no copy. It follows later changes and is valid only
    // while the object lives, so a test that compares before and after must copy the value first.
    // The same holds for the other functions that return const auto &.
    static const auto &cache(TestObject<MarkdownBodyView> auto &&view) { return in(view).m_cache; }
    static decltype(auto) selectedText(TestObject<MarkdownBodyView> auto &&view) { return in(view).selectedText(); }
    static decltype(auto) visibleRows(TestObject<MarkdownBodyView> auto &&view) { return in(view).visibleRows(); }
    // The rows ever laid out at the current width.
    static qsizetype laidOutRows(TestObject<MarkdownBodyView> auto &&view)
    {
        // Holds one height per row, where a negative value marks a row not laid out yet. Heights
        // of -1, 20, 0 and -1 count as two rows, since a height of zero is a result too.
        const auto &exact = in(view).m_exact;
        return std::count_if(exact.begin(), exact.end(), [](qreal h) { return h >= 0; });
    }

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
    // Writing auto * makes the compiler insist on a raw pointer, so changing the member to a smart
    // pointer breaks the build here and not in the tests. The pointer is the object's own, and
    // deleting through it would leave the object with a dangling one.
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

    // NoteCounts
    static qint64 characters(TestObject<NoteCounts> auto &&counts) { return in(counts).characters_; }
    // Number of chunks (for tests of the incremental path).
    static std::size_t chunkCount(TestObject<NoteCounts> auto &&counts) { return in(counts).chunks_.size(); }

    // NoteEditorController
    static const auto &base(TestObject<NoteEditorController> auto &&controller) { return in(controller).base_; }
    static const auto &saveDelay(TestObject<NoteEditorController> auto &&controller)
    {
        // The delay belongs to saves_, the member of the controller that is asked here, and not to
        // the controller directly.
        return in(controller).saves_.delay();
    }
    static decltype(auto) hasChanges(TestObject<NoteEditorController> auto &&controller)
    {
        return in(controller).hasChanges();
    }
    static decltype(auto) setTags(TestObject<NoteEditorController> auto &&controller, const QStringList &tags)
    {
        // Goes through the controller's own method and doesn't write to a field, so whatever that
        // method does along with the change happens in the test too.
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
        // Any number of arguments is accepted, none included, so default values declared by flush
        // still apply.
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
    // The names here and in the class differ: the pages are held in modes_, just as the rendered
    // body is in rendered_ and the meta line in meta_.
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
        // Unlike the neighbouring members, this one is a wrapper around a pointer, and data()
        // takes the raw pointer out of it. Ask again after each step that may open or close the
        // confirmation, and don't keep the result.
        return in(view).imageDelete_.data();
    }
    static auto *fileSection(TestObject<NoteEditorView> auto &&view) { return in(view).fileSection_; }
    // A reference to the container itself, so its size follows the rows as they come and go.
    // References to single elements may not survive a rebuild of the rows.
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
    // A member of its own beside latest_, so the two similar names must not be exchanged in a
    // test.
    static const auto &last(TestObject<NoteHistory> auto &&history) { return in(history).last_; }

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
        // The text goes in through the sheet's method and not by typing into the field, so a test
        // can set a draft without key events.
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
    // Tells only whether a hook is set and neither calls it nor hands it out, so asking has no
    // effect on the sheet.
    static bool hasFlushHook(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).flushHook_.has_value(); }
    static decltype(auto) hasText(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).hasText(); }
    static decltype(auto) notebookChoices(TestObject<QuickCaptureSheet> auto &&sheet)
    {
        return in(sheet).notebookChoices();
    }
    static auto *textField(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).edit_; }
    static auto *micButton(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).mic_; }
    static decltype(auto) discardDialog(TestObject<QuickCaptureSheet> auto &&sheet)
    {
        // Asked anew on each call, so a test sees the dialog as it is after its last step.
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
    // Runs the sheet's real save, so what it changes stays changed for the rest of the test. The
    // result is passed on for the test to check.
    static decltype(auto) save(TestObject<QuickCaptureSheet> auto &&sheet) { return in(sheet).save(); }

    // StickerWindow
    static decltype(auto) titleText(TestObject<StickerWindow> auto &&window) { return in(window).titleText(); }
    static decltype(auto) toggleOnTop(TestObject<StickerWindow> auto &&window) { return in(window).toggleOnTop(); }
    static decltype(auto) closeSticker(TestObject<StickerWindow> auto &&window) { return in(window).closeSticker(); }
    static auto *bodyView(TestObject<StickerWindow> auto &&window) { return in(window).body_; }
    static auto *lockedLabel(TestObject<StickerWindow> auto &&window) { return in(window).locked_; }
    static auto *titleLabel(TestObject<StickerWindow> auto &&window) { return in(window).title_; }

    // StickerWindowGroup
    static decltype(auto) window(TestObject<StickerWindowGroup> auto &&group, const QString &noteID)
    {
        // Looks up by note ID in the group given, so two groups in one test are kept apart.
        return in(group).window(noteID);
    }
    // Counts the entries held at this moment. The result is signed, so it can be compared with
    // plain int numbers without a mix of signed and unsigned.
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
        // The arguments are passed on untouched, so a test can hand over whatever setNow accepts
        // and fix the time the view works with.
        return in(view).setNow(std::forward<decltype(args)>(args)...);
    }
    static bool passwordsOpen(TestObject<TrashView> auto &&view) { return in(view).passwordsOpen_; }
    // Refers to the live member, so read it before and after each step of a purge and copy it if
    // both values are needed.
    static const auto &purgeTarget(TestObject<TrashView> auto &&view) { return in(view).purgeTarget_; }
    static decltype(auto) purgeDialog(TestObject<TrashView> auto &&view) { return in(view).purgeDialog(); }
    static decltype(auto) askPurgeNote(TestObject<TrashView> auto &&view, const QString &id, const QString &title)
    {
        // The ID comes first and the title second. Both are strings, so the compiler won't notice
        // if a test swaps them.
        return in(view).askPurgeNote(id, title);
    }
    static decltype(auto) revealPasswords(TestObject<TrashView> auto &&view) { return in(view).revealPasswords(); }
    static decltype(auto) purgeConfirmed(TestObject<TrashView> auto &&view) { return in(view).purgeConfirmed(); }
    static decltype(auto) cancelPurge(TestObject<TrashView> auto &&view) { return in(view).cancelPurge(); }
    // Calls the view's rebuild directly, so a test can look at the result without waiting for an
    // event to bring it about.
    static decltype(auto) rebuildNow(TestObject<TrashView> auto &&view) { return in(view).rebuildNow(); }
};

} // namespace pellum
