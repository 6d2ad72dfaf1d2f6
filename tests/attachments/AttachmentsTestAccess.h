/*
 * Reaches into private fields and methods of the attachment classes, so that tests can read their
 * state and drive them without a wider public interface. Each accessor takes the object under
 * test, or a smart pointer to it, passes it through in() from the base and then reads one member
 * or forwards one call. Nothing is stored here. A result that is a reference or pointer leads into
 * the tested object and must not be used after that object is gone.
 */
#pragma once

// What the tests look at inside the classes of src/attachments/ (see
// support/TestObject.h): each such class names AttachmentsTestAccess its friend.

#include "support/TestObject.h"

#include <QtGlobal>

#include <utility>

namespace pellum {

// Forward declarations are enough, because the accessors are templates whose members are looked up
// when a test calls them. That test has to include the full header of the class it looks into.
class AtomicFileWriter;
class AttachmentCoordinator;
class AttachmentExportController;
class AttachmentExportSheet;
class AttachmentManager;
class ImageImportController;
class ImageSources;
class ImageTile;
class ImageViewerOverlay;
class NoteFileRow;
class NoteImageGrid;
class ThumbDecoder;

// The TestObject constraint ties each accessor to one class. That keeps overloads apart:
// closeButton and deleteConfirmation each exist for two classes, and the argument's type picks the
// right one.
struct AttachmentsTestAccess : TestObjectAccess {
    // AttachmentCoordinator
    static bool isHalted(TestObject<AttachmentCoordinator> auto &&coordinator) { return in(coordinator).halted_; }
    // A snapshot by value: a test that waits for the pass to end must call this again on each
    // poll.
    static bool isPassRunning(TestObject<AttachmentCoordinator> auto &&coordinator) { return in(coordinator).running_; }

    // AttachmentExportController
    static qint64 generation(TestObject<AttachmentExportController> auto &&controller)
    {
        return in(controller).generation_;
    }

    // AtomicFileWriter
    static const auto &temp(TestObject<AtomicFileWriter> auto &&writer) { return in(writer).temp_; }
    // decltype(auto) hands on exactly what the private method returns, void and references
    // included, where plain auto would turn a reference into a copy.
    static decltype(auto) discard(TestObject<AtomicFileWriter> auto &&writer) { return in(writer).discard(); }

    // AttachmentManager
    static decltype(auto) index(TestObject<AttachmentManager> auto &&manager) { return in(manager).index(); }

    // AttachmentExportSheet
    static auto *primaryButton(TestObject<AttachmentExportSheet> auto &&sheet) { return in(sheet).primary_; }
    // This is closeFailed_, not a general close control; the viewer overlay has its own overload
    // further down.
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
    // data() takes the bare pointer out of the row's holder without a share in ownership, so fetch
    // it again after a step that may replace the sheet.
    static auto *exportSheet(TestObject<NoteFileRow> auto &&row) { return in(row).sheet_.data(); }
    static auto *deleteConfirmation(TestObject<NoteFileRow> auto &&row) { return in(row).confirm_.data(); }
    // The arguments are forwarded as they come, so rvalues stay movable and the parameter list
    // isn't repeated here; a mismatch shows up as a compile error from the test's call.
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
    // The factor is passed on unchecked. Read the outcome through zoom(), whose reference follows
    // the field as it changes.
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
    // A reference into the grid, not a copy: it shows later changes too, so copy it first to
    // compare before and after.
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
};

} // namespace pellum
