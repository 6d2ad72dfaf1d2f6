/*
 * Gives tests one place to read and drive the private state of the export sheet, the share warning
 * sheet, the PDF page layout and the ZIP writer. Each accessor passes its object through in(),
 * inherited from TestObjectAccess, and then touches the member. The accessors hold no state of
 * their own, so what they return or change belongs to the object given. Renaming a private member
 * there means changing its accessor here.
 */
#pragma once

// What the tests look at inside the classes of src/documents/ (see
// support/TestObject.h): each such class names DocumentsTestAccess its friend.

#include "support/TestObject.h"

#include <QString>

#include <cstdint>
#include <utility>

namespace pellum {

// Declarations are enough because the accessors are templates: members are looked up only when a
// test uses one, and that test must include the full class.
struct ExportOutput;
class ExportSheet;
class PDFPageLayout;
class ShareWarningSheet;
class ZipWriter;

struct DocumentsTestAccess : TestObjectAccess {
    // ExportSheet
    static auto format(TestObject<ExportSheet> auto &&sheet) { return in(sheet).format_; }
    // Returns exactly what the member function returns, references included, and forwards the
    // arguments unchanged.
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
    // Returned by value, so later changes to the sheet's rows do not show in the result.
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

    // PDFPageLayout
    static double y(TestObject<PDFPageLayout> auto &&layout) { return in(layout).y_; }
    static decltype(auto) setY(TestObject<PDFPageLayout> auto &&layout, double y) { return in(layout).setY(y); }
    // A reference into the layout, not a copy: it follows later changes and must not be used after
    // the layout is gone.
    static const auto &ops(TestObject<PDFPageLayout> auto &&layout) { return in(layout).ops_; }
    static const auto &fonts(TestObject<PDFPageLayout> auto &&layout) { return in(layout).fonts_; }
    static decltype(auto) appendText(TestObject<PDFPageLayout> auto &&layout, auto &&...args)
    {
        return in(layout).appendText(std::forward<decltype(args)>(args)...);
    }

    // ZipWriter
    // Exposed for tests of the size limits.
    static auto position(TestObject<ZipWriter> auto &&writer) { return in(writer).position_; }
    // Moves the writer's position as if gigabytes had been written.
    static void setPosition(TestObject<ZipWriter> auto &&writer, std::uint64_t position)
    {
        // Only the counter changes and no bytes are written, so a size limit can be reached
        // without a huge file. Afterwards the position no longer matches the real output.
        in(writer).position_ = position;
    }
};

} // namespace pellum
