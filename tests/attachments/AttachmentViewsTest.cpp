/*
 * Drives the attachment widgets (image grid, file row, image viewer overlay, drop and paste
 * sources) through synthetic mouse, key and drop events, then reads the result back from the
 * vault, the controllers or the widgets. The fixture puts its own feature factories into the app
 * model before the vault starts, so viewer bytes and exports come from small local coroutines
 * instead of a real fetch. Tests steer those coroutines by changing fixture fields, which are read
 * at the time of each fetch. Work that ends on its own schedule is awaited with a bounded poll,
 * while changes that need just a few rounds of events are followed by a short pump of the event
 * loop. Widgets are built on the model, the shared UI state and one note made by the fixture, so
 * they must be gone before the fixture is.
 */
#include "AttachmentTestSupport.h"

#include "app/model/AppModelTestSupport.h"
#include "app/model/UIState.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "attachments/AttachmentExportController.h"
#include "attachments/AttachmentLook.h"
#include "attachments/AttachmentViews.h"
#include "attachments/AttachmentsTestAccess.h"
#include "attachments/ImageImportController.h"
#include "attachments/ImageViewerController.h"
#include "attachments/ImageViewerOverlay.h"
#include "attachments/ImageViews.h"
#include "notes/NoteEditorView.h"
#include "notes/NotesTestAccess.h"
#include "platform/Base64.h"
#include "support/KeyboardChecks.h"
#include "support/PlainScratch.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QCoro/QCoroTask>
#include <QImageWriter>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

using namespace pellum;
using namespace pellum::test;

namespace {

// Encodes a single-colour image in memory. JPEG is lossy, so a pixel read back can differ slightly
// from the colour asked for; tests on thumbnails compare against ranges for that reason.
QByteArray jpegBytes(int w, int h, QColor colour = QColor(40, 120, 200))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "JPEG").write(image);
    return bytes;
}

// The span looks straight into the byte array's storage, so the array has to outlive the encode
// call; the returned string is independent of it.
QString base64Of(const QByteArray &bytes)
{
    return QString::fromStdString(platform::base64Encode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()))));
}

// Takes the array by value because a coroutine copies its parameters into its frame; a reference
// could dangle once the caller's expression ends.
QCoro::Task<QByteArray> bytesNow(QByteArray bytes)
{
    co_return bytes;
}

// The unreachable co_return is what makes this a coroutine. Without it the throw would leave the
// call itself; with it the exception is stored in the task and reaches whoever awaits the task.
QCoro::Task<void> failingFetch()
{
    throw AttachmentException(AttachmentError::notFound);
    co_return;
}

// Stands in for a successful export fetch: it writes a fixed text to the path it is given, which a
// test can later look for in the final file.
QCoro::Task<void> writingFetch(QString target)
{
    writeAll(target, "düz dosya");
    co_return;
}

// One handled event often posts another (a signal, then a layout, then a repaint), so a single
// pass may not be enough. The number of passes is fixed, so this does not wait for work on other
// threads; use waitUntil for that.
void settle()
{
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

// The sizes are fixed and unrelated to the thumbnail passed in. With nullopt the grid has no
// thumbnail to decode and shows a symbol in the tile.
AttachmentMeta imageMeta(const QString &id, std::optional<QString> thumb)
{
    AttachmentMeta m;
    m.id = id;
    m.name = QStringLiteral("Görsel 2025-05-03 09.07.jpg");
    m.mime = QStringLiteral("image/jpeg");
    m.size = 1000;
    m.width = 400;
    m.height = 300;
    m.thumb = std::move(thumb);
    return m;
}

// Shared setup: a started local vault with one note, and controllers whose data sources are the
// fixture's own fields. Tests change viewerBytes or fetchFails before the action that fetches.
class AttachmentViewsTest : public AppModelFixture {
protected:
    AttachmentViewsTest()
    {
        // Assigned before startLocalVault(), so the replaced factories are in place when the model
        // is set up. The lambdas capture this, not copies of the fields, so later changes to those
        // fields are seen.
        customize = [this](AppModel::Environment &env) {
            env.features.imageViewer = [this](const FeatureContext &) -> std::unique_ptr<ImageViewerFeature> {
                return std::make_unique<ImageViewerController>(
                    [this](QString, QString) { return bytesNow(viewerBytes); });
            };
            env.features.attachmentExports
                = [this](const FeatureContext &) -> std::unique_ptr<AttachmentExportFeature> {
                return std::make_unique<AttachmentExportController>(
                    [this](QString, QString, QString target, QString) -> QCoro::Task<void> {
                        // Tested at each export, so one test can run a good export and then a
                        // failing one on the same controller. The lambda is not a coroutine
                        // itself; it hands back the task of the helper it picks.
                        if (fetchFails)
                            return failingFetch();
                        return writingFetch(target);
                    });
            };
            env.features.imageImports = imageImportFactory();
        };
        startLocalVault();
        note = model->vault()->createNote(QStringLiteral("Not"), QStringLiteral("gövde")).id;
    }
    // The model exposes the feature interface. The cast to the concrete controller holds because
    // the factory in the constructor makes that very type, and the result is dereferenced
    // unchecked, so change both together. The two accessors below rely on the same thing.
    ImageViewerController &viewer() { return *dynamic_cast<ImageViewerController *>(model->imageViewer()); }
    AttachmentExportController &exports()
    {
        return *dynamic_cast<AttachmentExportController *>(model->attachmentExports());
    }
    ImageImportController &imports() { return *dynamic_cast<ImageImportController *>(model->imageImports()); }
    // The note's editor with this fixture's viewer and imports, shown.
    std::unique_ptr<NoteEditorView> shownEditor(const QString &id, bool editing)
    {
        NoteEditorController::Environment env;
        env.ui = &ui;
        env.features.imageViewer = &viewer();
        env.features.imageImports = &imports();
        NoteEditorView::Options options;
        options.app = model.get();
        options.ui = &ui;
        // The view gets raw pointers to ui, the model and its controllers. Callers keep it in a
        // local variable, so it is destroyed before the fixture's members.
        auto view = std::make_unique<NoteEditorView>(id, editing, env, options, model->vault());
        view->resize(1000, 800);
        view->show();
        return view;
    }

    UIState ui;
    // 800 by 600 has the same shape as the overlay in the zoom test, which makes the pan limits
    // there come out as round numbers.
    QByteArray viewerBytes = jpegBytes(800, 600);
    bool fetchFails = false;
    QString note;
};

} // namespace

// Units step by 1000, not 1024: 1'500'000 gives 1,5 MB, where steps of 1024 would give about 1,43.
// Zero has its own wording, 12'400 loses its fraction in KB, a whole 2 MB shows no decimals, GB
// keeps two, and the decimal sign is a comma.
TEST(ByteCount, TurkishFileSizes)
{
    const std::pair<qint64, const char *> cases[] = {
        { 0, "Sıfır KB" },
        { 532, "532 bayt" },
        { 12'400, "12 KB" },
        { 1'500'000, "1,5 MB" },
        { 2'000'000, "2 MB" },
        { 2'250'000'000, "2,25 GB" },
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(byteCountText(bytes), QString::fromUtf8(text)) << bytes;
}

// The flag lets more columns fit: 320 gives two without it and three with it. With gaps of 8, as
// in the grid test below, 376 leaves (376 - 16) / 3 = 120 for each of three tiles, while 303 would
// leave under 96 and so falls back to two.
TEST(NoteImageGridLayout, ColumnsFollowTheWidth)
{
    EXPECT_EQ(NoteImageGrid::columnsFor(320, false), 2);
    EXPECT_EQ(NoteImageGrid::columnsFor(376, false), 3);
    EXPECT_EQ(NoteImageGrid::columnsFor(320, true), 3);
    EXPECT_EQ(NoteImageGrid::columnsFor(303, true), 2);

}

// Covers the three thumbnail cases side by side (decodable, absent, undecodable) and checks that
// import placeholders take the cells after the image tiles.
TEST(NoteImageGridView, TilesThumbnailsAndPlaceholders)
{
    const QString good = base64Of(jpegBytes(40, 30, QColor(200, 30, 30)));
    int opened = 0;
    QString openedID;
    NoteImageGrid grid(false, [&](const AttachmentMeta &m) {
        ++opened;
        openedID = m.id;
    });
    grid.resize(320, 400);
    // The third thumbnail contains a character outside the Base64 alphabet, so it can't yield an
    // image. The tile must still be there, in its place.
    grid.setImages({ imageMeta(kIDA, good), imageMeta(kIDB, std::nullopt), imageMeta(kIDC, QStringLiteral("a*==")) });
    grid.setImporting(2);
    grid.show();
    ASSERT_EQ(grid.tiles().size(), 3u);
    ASSERT_EQ(AttachmentsTestAccess::placeholders(grid).size(), 2u);
    // Two columns of 156 at 320 points.
    EXPECT_EQ(grid.tiles()[0]->geometry(), QRect(0, 0, 156, 156));
    // The third tile starts the second row: 156 for the first row plus a gap of 8 is 164. The
    // first placeholder is the fourth cell, so it sits at 164 in both directions.
    EXPECT_EQ(grid.tiles()[2]->geometry(), QRect(0, 164, 156, 156));
    EXPECT_EQ(AttachmentsTestAccess::placeholders(grid)[0]->geometry().topLeft(), QPoint(164, 164));
    EXPECT_EQ(AttachmentsTestAccess::placeholders(grid)[0]->accessibleName(), QStringLiteral("Görsel ekleniyor"));
    EXPECT_EQ(grid.tiles()[0]->accessibleName(), QStringLiteral("Görsel 2025-05-03 09.07.jpg"));

    // The thumbnail appears in its tile; a bad one leaves the tile empty.
    ASSERT_TRUE(waitUntil([&] {
        // Thumbnails are decoded asynchronously. Both the good and the bad one must have finished,
        // or the empty image of the bad tile would prove nothing. The middle tile has no thumbnail
        // to wait for.
        return !AttachmentsTestAccess::isDecoding(AttachmentsTestAccess::decoder(grid.tiles()[0]))
            && !AttachmentsTestAccess::isDecoding(AttachmentsTestAccess::decoder(grid.tiles()[2]));
    }));
    EXPECT_FALSE(AttachmentsTestAccess::decoder(grid.tiles()[0]).image().isNull());
    EXPECT_TRUE(AttachmentsTestAccess::decoder(grid.tiles()[2]).image().isNull());
    EXPECT_TRUE(AttachmentsTestAccess::showsSymbol(grid.tiles()[1]));
    const QImage shot = grid.grab().toImage();
    // 78 is the middle of a 156 tile. Widget coordinates match pixels of the grab when the device
    // pixel ratio is 1. The bounds are loose because of the JPEG loss and scaling.
    const QColor thumbPixel = shot.pixelColor(78, 78);
    EXPECT_GT(thumbPixel.red(), 150);
    EXPECT_LT(thumbPixel.green(), 80);
    // The middle of the third tile, one row lower. No image is painted there, so the exact
    // background colour can be expected.
    const QColor emptyPixel = shot.pixelColor(78, 164 + 78);
    EXPECT_EQ(emptyPixel, AttachmentColours::of(appearanceOf(&grid)).tile);

    QTest::mouseClick(grid.tiles()[0], Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(openedID, kIDA);
    // A placeholder has no attachment behind it yet, so a click on it must not reach the open
    // callback; the count stays at 1.
    QTest::mouseClick(AttachmentsTestAccess::placeholders(grid)[0], Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    // Images and running imports are separate inputs: clearing the images leaves the two
    // placeholders. Once both are empty the grid asks for no height, so it takes no room in a
    // layout.
    grid.setImages({});
    EXPECT_TRUE(grid.tiles().empty());
    EXPECT_EQ(AttachmentsTestAccess::placeholders(grid).size(), 2u);
    grid.setImporting(0);
    EXPECT_TRUE(AttachmentsTestAccess::placeholders(grid).empty());
    EXPECT_EQ(grid.heightForWidth(320), 0);
}

// Goes through one focused grid in sequence: arrows, Return, Delete cancelled, Delete confirmed.
// Each part sets the focus it needs or relies on the previous part having given it back.
TEST_F(AttachmentViewsTest, TheKeyboardWalksTheImageGridOpensAndAsksToDelete)
{
    const QString thumb = base64Of(jpegBytes(40, 30));
    // The index is padded to two digits, so the ids end in 00 to 03 and the last group keeps its
    // 12 characters.
    for (int i = 0; i < 4; ++i)
        model->vault()->addAttachment(
            note, imageMeta(QStringLiteral("0a1b2c3d-0000-4000-8000-0000000004%1").arg(i, 2, 10, QLatin1Char('0')), thumb));
    const auto shown = shownEditor(note, false);
    NoteEditorView &view = *shown;
    // Without an active window QApplication::focusWidget() can be null, and the key presses below
    // are sent to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    settle();
    NoteImageGrid *grid = NotesTestAccess::imageGrid(view);
    ASSERT_EQ(grid->tiles().size(), 4u);
    // The column count follows the width the editor's layout gives the grid, so it is read here
    // instead of being assumed.
    const int columns = AttachmentsTestAccess::columns(grid);
    ASSERT_GE(columns, 2);
    // Looks the tile up on each use, so no tile pointer is kept across a change of the grid. The
    // press helper likewise asks for the focused widget each time, as a real keyboard would reach
    // it.
    const auto tile = [grid](std::size_t i) { return grid->tiles()[i]; };
    const auto press = [](int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); };

    // Arrows go from tile to tile, by rows and columns, and stop at the ends.
    tile(0)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), tile(0));
    press(Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), tile(1));
    // Back to the first tile, so that Down starts from a known cell. With three columns it goes
    // from tile 0 to tile 3; with four or more, all tiles share one row and the focus stays.
    press(Qt::Key_Left);
    press(Qt::Key_Down);
    // One row down, or no move when the grid has a single row.
    EXPECT_EQ(QApplication::focusWidget(), columns < 4 ? tile(std::size_t(columns)) : tile(0));
    tile(2)->setFocus(Qt::TabFocusReason);

    // Return opens the viewer on the focused image.
    press(Qt::Key_Return);
    ASSERT_TRUE(viewer().shown().has_value());
    EXPECT_EQ(viewer().shown()->meta.id, tile(2)->meta().id);
    viewer().close();
    // Sets the focus by hand, so the Delete part does not depend on where closing the viewer left
    // it.
    tile(2)->setFocus(Qt::TabFocusReason);

    // Delete asks; "Vazgeç" keeps the image and the focus on its tile.
    const QString doomed = tile(2)->meta().id;
    press(Qt::Key_Delete);
    ConfirmSheet *sheet = NotesTestAccess::imageDeleteConfirmation(view);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(AppUITestAccess::title(sheet), QStringLiteral("Görsel silinsin mi?"));
    QAbstractButton *cancel = nullptr;
    QAbstractButton *remove = nullptr;
    // Sorts the buttons by role, not by position or text: the destructive one goes to remove, the
    // other to cancel. The assertion after it catches a sheet that lacks either.
    for (QAbstractButton *b : sheet->buttons())
        (sheet->roleOf(b) == ConfirmRole::destructive ? remove : cancel) = b;
    ASSERT_TRUE(cancel && remove);
    cancel->setFocus();
    // Space on a focused button activates it, so the confirmation is also worked without the
    // mouse.
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_FALSE(NotesTestAccess::imageDeleteConfirmation(view));
    EXPECT_EQ(view.editor().imageAttachments().size(), 4u);
    EXPECT_EQ(QApplication::focusWidget(), tile(2));

    // "Sil" removes it from the note.
    press(Qt::Key_Delete);
    // The sheet from the first round has been dismissed, so both the sheet and its button must be
    // looked up again; the old remove pointer belongs to that sheet.
    sheet = NotesTestAccess::imageDeleteConfirmation(view);
    ASSERT_TRUE(sheet);
    for (QAbstractButton *b : sheet->buttons())
        if (sheet->roleOf(b) == ConfirmRole::destructive)
            remove = b;
    remove->setFocus();
    QTest::keyClick(remove, Qt::Key_Space);
    settle();
    const std::vector<AttachmentMeta> left = view.editor().imageAttachments();
    EXPECT_EQ(left.size(), 3u);
    // The count alone would pass if the wrong image had been removed, so the id is checked too.
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const AttachmentMeta &m) { return m.id == doomed; }));
}

TEST_F(AttachmentViewsTest, DropsAndPasteStartImportsOnlyWhenEnabled)
{
    QWidget host;
    bool enabled = true;
    // The predicate captures enabled by reference, so switching the variable changes the answer of
    // the same object.
    ImageSources sources(&host, &imports(), note, [&] { return enabled; });
    QTemporaryDir files;
    QList<QUrl> urls;
    // Widths of 10, 11 and 12 make the three files differ in content.
    for (int i = 0; i < 3; ++i) {
        const QString path = files.filePath(QStringLiteral("foto%1.jpg").arg(i));
        writeAll(path, jpegBytes(10 + i, 10));
        urls << QUrl::fromLocalFile(path);
    }
    urls << QUrl(QStringLiteral("https://example.com/uzak.jpg"));
    const QString fifo = files.filePath(QStringLiteral("boru"));
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
    // does. An import that tried to read it would hang and the final wait would run out.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    urls << QUrl::fromLocalFile(fifo);
    QMimeData mime;
    mime.setUrls(urls);

    enabled = false;
    // Disabled means refused at the entry: false is returned and no import is counted, even though
    // the same data is accepted a few lines later.
    EXPECT_FALSE(AttachmentsTestAccess::drop(sources, &mime));
    EXPECT_EQ(imports().active(note), 0);
    EXPECT_FALSE(AttachmentsTestAccess::paste(sources, &mime));

    enabled = true;
    EXPECT_TRUE(AttachmentsTestAccess::drop(sources, &mime));
    // Three images and the FIFO (refused with a notice, never read);
    // the remote address is never fetched.
    EXPECT_EQ(imports().active(note), 4);
    QMimeData pasted;
    // Offered as raw image data under an image type, not as a file URL, which is the other way an
    // image can arrive on the clipboard.
    pasted.setData(QStringLiteral("image/png"), jpegBytes(5, 5));
    EXPECT_TRUE(AttachmentsTestAccess::paste(sources, &pasted));
    // Four dropped and one pasted make 5, so the dropped ones must still be counted as active. The
    // test itself runs no events until the wait at its end.
    EXPECT_EQ(imports().active(note), 5);
    QMimeData text;
    text.setText(QStringLiteral("yalnız metin"));
    EXPECT_FALSE(AttachmentsTestAccess::paste(sources, &text));

    // A file request shows the panel and is cleared after it; other kinds
    // present nothing.
    int panels = 0;
    // This picker counts its calls and returns nullopt, as a cancelled panel does. That is why the
    // number of imports stays at 5 afterwards.
    ImageSources picking(&host, &imports(), note, [] { return true; }, [&](QWidget *) -> std::optional<QString> {
        ++panels;
        return std::nullopt;
    });
    int cleared = 0;
    picking.present(ImageSourceRequest::camera, [&] { ++cleared; });
    EXPECT_EQ(panels, 0);
    picking.present(ImageSourceRequest::file, [&] { ++cleared; });
    EXPECT_EQ(panels, 1);
    // Both requests share this counter, so 1 after the two calls also means the camera request did
    // not run its callback.
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(imports().active(note), 5);
    // The imports must end before the function does: the temporary directory is deleted with its
    // object, and the sources and host go with it. The 60 seconds are an upper limit, not a delay.
    ASSERT_TRUE(waitUntil([&] { return imports().active(note) == 0; }, std::chrono::seconds(60)));
}

TEST_F(AttachmentViewsTest, APdfDroppedOnTheImageTargetIsRefusedBeforeAnyWork)
{
    QWidget host;
    ImageSources sources(&host, &imports(), note, [] { return true; });
    QTemporaryDir files;
    const QString pdf = files.filePath(QStringLiteral("fatura.pdf"));
    // A tiny file with a PDF header and suffix, enough to be told apart from the photo written
    // next to it.
    writeAll(pdf, "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n");
    const QString photo = files.filePath(QStringLiteral("foto.jpg"));
    writeAll(photo, jpegBytes(12, 12));

    // The PDF alone: the drag is refused on entry and the drop does nothing,
    // no copy and no import (so no notice either).
    QMimeData onlyPdf;
    onlyPdf.setUrls({ QUrl::fromLocalFile(pdf) });
    // The event is sent straight to the host. That is a bare QWidget which accepts no drags of its
    // own, so acceptance could come only from the sources attached to it.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &onlyPdf, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &onlyPdf, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &dropped);
    EXPECT_FALSE(dropped.isAccepted());
    // Calls the drop handling directly as well, because the event route shows acceptance but not
    // the returned value.
    EXPECT_FALSE(AttachmentsTestAccess::drop(sources, &onlyPdf));
    EXPECT_EQ(imports().active(note), 0);

    // With an image beside it, only the image is taken.
    QMimeData both;
    both.setUrls({ QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(photo) });
    EXPECT_TRUE(AttachmentsTestAccess::drop(sources, &both));
    // One of the two URLs counts, and a single usable image is enough for the drop to be reported
    // as taken.
    EXPECT_EQ(imports().active(note), 1);
    ASSERT_TRUE(waitUntil([&] { return imports().active(note) == 0; }, std::chrono::seconds(60)));
}

TEST_F(AttachmentViewsTest, TheSavePanelOffersTheFilesOwnType)
{
    // One file name and what the panel should make of it. An empty filterPart stands for a name
    // whose type can't be told, either from an unknown extension or from none at all.
    struct Case {
        QString name;
        QString filterPart; // in the only filter; empty: every file
    };
    const std::vector<Case> cases = {
        { QStringLiteral("rapor.pdf"), QStringLiteral("*.pdf") },
        { QStringLiteral("tablo.xlsx"), QStringLiteral("*.xlsx") },
        { QStringLiteral("veri.bilinmeyenuzanti"), QString() },
        { QStringLiteral("uzantisiz"), QString() },
    };
    for (const Case &c : cases) {
        // Created without a parent, so the unique_ptr is its sole owner. The dialog is inspected
        // but not shown.
        std::unique_ptr<QFileDialog> panel(AttachmentExportSheet::savePanel(nullptr, c.name));
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave) << c.name.toStdString();
        if (c.filterPart.isEmpty()) {
            EXPECT_TRUE(panel->defaultSuffix().isEmpty()) << c.name.toStdString();
            // With no known type the panel must not narrow the list or add a suffix: a plain "*"
            // filter passes, anything like "*.pdf" fails.
            for (const QString &filter : panel->nameFilters())
                EXPECT_FALSE(filter.contains(QStringLiteral("*."))) << filter.toStdString();
        } else {
            // Asserted, not just expected, because front() on an empty list would be undefined
            // behaviour.
            ASSERT_EQ(panel->nameFilters().size(), 1) << c.name.toStdString();
            EXPECT_TRUE(panel->nameFilters().front().contains(c.filterPart)) << panel->nameFilters().front().toStdString();
            EXPECT_EQ(panel->defaultSuffix(), QFileInfo(c.name).suffix());
        }
    }
}

// Follows one image through the viewer: opened through the controller, zoomed to both limits,
// dragged, then deleted after one cancelled attempt. The overlay is not shown by hand; it follows
// the controller's state.
TEST_F(AttachmentViewsTest, ViewerOverlayZoomsPansClosesAndDeletes)
{
    const AttachmentMeta meta = imageMeta(kIDA, base64Of(jpegBytes(40, 30)));
    model->vault()->addAttachment(note, meta);
    ImageViewerOverlay overlay(*model, ui);
    overlay.resize(800, 600);
    EXPECT_FALSE(overlay.isVisible());
    viewer().open(note, meta);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_FALSE(AttachmentsTestAccess::zoomInButton(overlay)->isVisible());
    EXPECT_TRUE(AttachmentsTestAccess::closeButton(overlay)->isVisible());
    // While the image is prepared, the turning arc has a name of its own.
    const auto loadingIndicator = [&]() -> QWidget * {
        for (QWidget *w : overlay.findChildren<QWidget *>())
            if (w->isVisible() && w->accessibleName() == QStringLiteral("Görsel hazırlanıyor"))
                return w;
        return nullptr;
    };
    // Loading may already be over here, so the arc is checked only if the state still says
    // loading.
    if (viewer().content().state == ImageViewerController::Content::State::loading) {
        QWidget *indicator = loadingIndicator();
        ASSERT_TRUE(indicator);
        EXPECT_EQ(indicator->geometry().center(), overlay.rect().center());
    }
    ASSERT_TRUE(waitUntil([&] { return viewer().content().state == ImageViewerController::Content::State::image; }));
    EXPECT_FALSE(loadingIndicator());
    EXPECT_TRUE(AttachmentsTestAccess::zoomInButton(overlay)->isVisible());
    EXPECT_TRUE(AttachmentsTestAccess::deleteButton(overlay)->isVisible());

    // Zoom out at 1 stays at 1; five steps in end at 6, a sixth keeps 6.
    QTest::mouseClick(AttachmentsTestAccess::zoomOutButton(overlay), Qt::LeftButton, {}, QPoint(22, 22));
    EXPECT_EQ(AttachmentsTestAccess::zoom(overlay).zoom, 1);
    // Each step multiplies by 1.5: 1.5 to the fourth power is 5.0625, and the next product, about
    // 7.59, is cut to 6.
    const double steps[] = { 1.5, 2.25, 3.375, 5.0625, 6, 6 };
    for (const double expected : steps) {
        QTest::mouseClick(AttachmentsTestAccess::zoomInButton(overlay), Qt::LeftButton, {}, QPoint(22, 22));
        EXPECT_DOUBLE_EQ(AttachmentsTestAccess::zoom(overlay).zoom, expected);
    }
    for (int i = 0; i < 6; ++i)
        QTest::mouseClick(AttachmentsTestAccess::zoomOutButton(overlay), Qt::LeftButton, {}, QPoint(22, 22));
    EXPECT_EQ(AttachmentsTestAccess::zoom(overlay).zoom, 1);

    // At 1 a drag does not move the image; at 1.5 it stops at a quarter width.
    const QPoint centre(400, 300);
    QTest::mousePress(&overlay, Qt::LeftButton, {}, centre);
    QTest::mouseMove(&overlay, centre + QPoint(300, 0));
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, centre + QPoint(300, 0));
    // At zoom 1 the image does not reach beyond the overlay, so there is nothing to pan to and the
    // offset must stay exactly zero.
    EXPECT_EQ(AttachmentsTestAccess::zoom(overlay).offset, QPointF());
    QTest::mouseClick(AttachmentsTestAccess::zoomInButton(overlay), Qt::LeftButton, {}, QPoint(22, 22));
    QTest::mousePress(&overlay, Qt::LeftButton, {}, centre);
    QTest::mouseMove(&overlay, centre + QPoint(150, 0));
    // The pull of 390 is well past the limit, so the result shows the clamp and not the distance
    // dragged.
    QTest::mouseMove(&overlay, centre + QPoint(390, 0));
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, centre + QPoint(390, 0));
    // At 1.5 the 800 wide image is 1200 wide, 400 more than the overlay, which leaves 200 on each
    // side. The image centre therefore moves from 400 to 600 and no further.
    EXPECT_DOUBLE_EQ(AttachmentsTestAccess::zoom(overlay).offset.x(), 200);
    EXPECT_DOUBLE_EQ(AttachmentsTestAccess::imageRect(overlay).center().x(), 600);

    // "Vazgeç" keeps the image; "Sil" removes it and closes the viewer.
    QTest::mouseClick(AttachmentsTestAccess::deleteButton(overlay), Qt::LeftButton, {}, QPoint(22, 22));
    ASSERT_NE(AttachmentsTestAccess::deleteConfirmation(overlay), nullptr);
    EXPECT_EQ(AppUITestAccess::title(AttachmentsTestAccess::deleteConfirmation(overlay)), QStringLiteral("Görsel silinsin mi?"));
    AppUITestAccess::cancelButton(AttachmentsTestAccess::deleteConfirmation(overlay))->click();
    settle();
    EXPECT_TRUE(viewer().shown().has_value());
    // Read from the vault and not from the viewer, so a viewer that stays open over an already
    // removed attachment would be noticed.
    EXPECT_EQ(model->vault()->note(note)->payload.attachments.size(), 1u);
    QTest::mouseClick(AttachmentsTestAccess::deleteButton(overlay), Qt::LeftButton, {}, QPoint(22, 22));
    ASSERT_NE(AttachmentsTestAccess::deleteConfirmation(overlay), nullptr);
    // The button is found by its object name, so renaming it in the sheet makes findChild return
    // null here.
    AttachmentsTestAccess::deleteConfirmation(overlay)->findChild<QAbstractButton *>(QStringLiteral("deleteImage"))->click();
    settle();
    EXPECT_TRUE(model->vault()->note(note)->payload.attachments.empty());
    EXPECT_FALSE(viewer().shown().has_value());
    EXPECT_FALSE(overlay.isVisible());
}

// "Vazgeç" in the delete confirmation gives the viewer the keyboard focus
// back, so the first Escape closes it.
TEST_F(AttachmentViewsTest, ViewerHasTheFocusAgainAfterTheDeleteConfirmationIsCancelled)
{
    installAppKeyboard();
    const AttachmentMeta meta = imageMeta(kIDA, base64Of(jpegBytes(40, 30)));
    model->vault()->addAttachment(note, meta);
    QWidget window;
    window.resize(800, 600);
    // The overlay is a child of window but lives on the stack. Declared after window, it is
    // destroyed first and leaves the parent's child list; the other way round the parent would try
    // to delete it.
    ImageViewerOverlay overlay(*model, ui, &window);
    overlay.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    viewer().open(note, meta);
    ASSERT_TRUE(waitUntil([&] { return viewer().content().state == ImageViewerController::Content::State::image; }));
    ASSERT_TRUE(waitForFocus(&overlay));
    AttachmentsTestAccess::deleteButton(overlay)->click();
    // A QPointer turns null when the sheet is destroyed, so the wait below can test for its end
    // without touching a dead object.
    QPointer<ConfirmSheet> confirm = AttachmentsTestAccess::deleteConfirmation(overlay);
    ASSERT_TRUE(confirm);
    // The sheet has to be the active window first, or the Escape below would go to whatever had
    // the focus before it, such as the viewer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirm->isActiveWindow(); }, 5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return confirm.isNull(); }, 5000));
    // Escape in the sheet counts as cancel: the attachment is still in the note.
    EXPECT_EQ(model->vault()->note(note)->payload.attachments.size(), 1u);
    // The focus returns after the sheet has gone, not in the same step, so it is waited for before
    // the next key is sent.
    ASSERT_TRUE(waitForFocus(&overlay));
    EXPECT_TRUE(window.isActiveWindow());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(viewer().shown().has_value());
    EXPECT_FALSE(overlay.isVisible());
}

// Tab goes round the viewer, the image and the buttons of its bar, never to
// the window's controls it covers; Escape closes it from a button too, before
// the window's own Escape (the editor's), and the keyboard goes back where
// it was.
TEST_F(AttachmentViewsTest, TabStaysInTheViewerAndEscapeClosesItFromItsButtons)
{
    installAppKeyboard();
    const AttachmentMeta meta = imageMeta(kIDA, base64Of(jpegBytes(40, 30)));
    model->vault()->addAttachment(note, meta);
    QWidget window;
    window.resize(800, 600);
    auto *under = new QPushButton(QStringLiteral("Altta"), &window);
    int windowEscapes = 0;
    // Plays the part of the window's own Escape handling. If the viewer let the key through, the
    // counter would rise.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(escape, &QShortcut::activated, [&windowEscapes] { ++windowEscapes; });
    ImageViewerOverlay overlay(*model, ui, &window);
    overlay.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Gives the focus a known place before the viewer opens; the last check expects it back there.
    under->setFocus(Qt::TabFocusReason);
    viewer().open(note, meta);
    ASSERT_TRUE(waitUntil([&] { return viewer().content().state == ImageViewerController::Content::State::image; }));
    ASSERT_TRUE(waitForFocus(&overlay));
    // The order is part of the check, and the covered button under must not appear in the list.
    const std::vector<QWidget *> walk = tabWalk();
    const std::vector<QWidget *> expected { &overlay, AttachmentsTestAccess::closeButton(overlay), AttachmentsTestAccess::zoomInButton(overlay),
        AttachmentsTestAccess::zoomOutButton(overlay), AttachmentsTestAccess::deleteButton(overlay) };
    EXPECT_EQ(walk, expected);
    EXPECT_EQ(QApplication::focusWidget(), &overlay) << "Tab comes back round to the image";
    // Going backwards from the image wraps round to the last button. This closes the circle in the
    // other direction and leaves the focus on a button for the Escape check.
    QTest::keyClick(&overlay, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), AttachmentsTestAccess::deleteButton(overlay));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(viewer().shown().has_value());
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(windowEscapes, 0);
    EXPECT_EQ(QApplication::focusWidget(), under) << "the keyboard is back where it was";
}

TEST_F(AttachmentViewsTest, ViewerOverlayFailureEscapeAndTrash)
{
    const AttachmentMeta meta = imageMeta(kIDA, std::nullopt);
    model->vault()->addAttachment(note, meta);
    ImageViewerOverlay overlay(*model, ui);
    overlay.resize(640, 480);
    // Replaced before open(), since the bytes are fetched then. The fetch itself succeeds, so the
    // failure comes from decoding and has the matching text.
    viewerBytes = "bozuk";
    viewer().open(note, meta);
    ASSERT_TRUE(waitUntil([&] { return viewer().content().state == ImageViewerController::Content::State::failed; }));
    EXPECT_EQ(viewer().content().failure, QStringLiteral("Bu görsel çözülemedi"));
    EXPECT_FALSE(AttachmentsTestAccess::zoomInButton(overlay)->isVisible());
    EXPECT_FALSE(AttachmentsTestAccess::zoomOutButton(overlay)->isVisible());
    EXPECT_TRUE(AttachmentsTestAccess::closeButton(overlay)->isVisible());
    // Escape must close the viewer in the failed state as well, where there is no image to work
    // with.
    QTest::keyClick(&overlay, Qt::Key_Escape);
    EXPECT_FALSE(viewer().shown().has_value());
    EXPECT_FALSE(overlay.isVisible());

    // A note in the trash offers no delete.
    model->vault()->setDeleted(note, true);
    viewer().open(note, meta);
    EXPECT_FALSE(AttachmentsTestAccess::deleteButton(overlay)->isVisible());
    viewer().close();
}

TEST_F(AttachmentViewsTest, FileRowSavesAPlainCopyOverTheChosenFile)
{
    AttachmentMeta file;
    file.id = kIDB;
    // The slash, the colon and the question mark each become a hyphen in the suggested name, while
    // letters and spaces stay: "İş/Ev: rapor?.pdf" is offered as "İş-Ev- rapor-.pdf".
    file.name = QStringLiteral("İş/Ev: rapor?.pdf");
    file.mime = QStringLiteral("application/pdf");
    file.size = 0;
    model->vault()->addAttachment(note, file);
    QWidget window;
    auto *row = new NoteFileRow(*model, ui, note, file, true, QStringLiteral("download"),
        QStringLiteral("Kaydet"), &window);
    EXPECT_EQ(AttachmentsTestAccess::sizeLabel(row)->text(), QStringLiteral("Sıfır KB"));
    EXPECT_EQ(AttachmentsTestAccess::saveButton(row)->accessibleName(), QStringLiteral("Kaydet"));
    QTemporaryDir target;
    const QString destination = target.filePath(QStringLiteral("rapor.pdf"));
    // The destination already holds other text, so the later comparison shows that the whole
    // content was replaced, not appended to.
    writeAll(destination, "eski");
    QString suggested;
    bool cancelPanel = false;
    // Takes the place of the system panel. It records the suggested name, and since it captures by
    // reference, cancelPanel can be switched between runs without setting it again.
    AttachmentsTestAccess::setSavePicker(row, [&](QWidget *, const QString &name) -> std::optional<QString> {
        suggested = name;
        if (cancelPanel)
            return std::nullopt;
        return destination;
    });
    window.show();

    QTest::mouseClick(AttachmentsTestAccess::saveButton(row), Qt::LeftButton);
    ASSERT_NE(AttachmentsTestAccess::exportSheet(row), nullptr);
    EXPECT_EQ(AttachmentsTestAccess::pages(AttachmentsTestAccess::exportSheet(row))->currentIndex(), 0);
    QTest::mouseClick(AttachmentsTestAccess::primaryButton(AttachmentsTestAccess::exportSheet(row)), Qt::LeftButton);
    // After a successful save the sheet goes away by itself; only then are the file, the toast and
    // the controller's phase final.
    ASSERT_TRUE(waitUntil([&] { return AttachmentsTestAccess::exportSheet(row) == nullptr; }));
    EXPECT_EQ(suggested, QStringLiteral("İş-Ev- rapor-.pdf"));
    EXPECT_EQ(readAll(destination), QByteArray("düz dosya"));
    EXPECT_EQ(ui.toast(), QStringLiteral("Kaydedildi"));
    EXPECT_EQ(exports().phase().kind, AttachmentExportController::Phase::Kind::idle);
    EXPECT_TRUE(openMemoryFiles().isEmpty());

    // Cancelling the panel leaves no plain copy and shows nothing new.
    cancelPanel = true;
    // Clears the message of the first save, so that a toast found after the cancelled run could
    // only be a new one.
    ui.setToast(std::nullopt);
    QTest::mouseClick(AttachmentsTestAccess::saveButton(row), Qt::LeftButton);
    QTest::mouseClick(AttachmentsTestAccess::primaryButton(AttachmentsTestAccess::exportSheet(row)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return AttachmentsTestAccess::exportSheet(row) == nullptr; }));
    EXPECT_FALSE(ui.toast().has_value());
    EXPECT_TRUE(openMemoryFiles().isEmpty());

    // A failed export shows its text until "Kapat".
    fetchFails = true;
    QTest::mouseClick(AttachmentsTestAccess::saveButton(row), Qt::LeftButton);
    QTest::mouseClick(AttachmentsTestAccess::primaryButton(AttachmentsTestAccess::exportSheet(row)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return AttachmentsTestAccess::pages(AttachmentsTestAccess::exportSheet(row))->currentIndex() == 2; }));
    // The text belongs to AttachmentError::notFound, the error failingFetch() throws inside its
    // task.
    EXPECT_EQ(AttachmentsTestAccess::failureText(AttachmentsTestAccess::exportSheet(row)), QStringLiteral("Ek bulunamadı."));
    QTest::mouseClick(AttachmentsTestAccess::closeButton(AttachmentsTestAccess::exportSheet(row)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return AttachmentsTestAccess::exportSheet(row) == nullptr; }));
    // Closing the failure page must also bring the shared controller back to idle, not just remove
    // the sheet.
    EXPECT_EQ(exports().phase().kind, AttachmentExportController::Phase::Kind::idle);
}

TEST_F(AttachmentViewsTest, FileRowDeletesOnlyAfterConfirmation)
{
    AttachmentMeta file;
    file.id = kIDB;
    file.name = QStringLiteral("belge.txt");
    file.mime = QStringLiteral("text/plain");
    file.size = 1'500'000;
    model->vault()->addAttachment(note, file);
    QWidget window;
    // Built with the flag that forbids deletion. The missing button alone is not enough, so the
    // request is also made directly and must open no confirmation.
    NoteFileRow locked(*model, ui, note, file, false, QStringLiteral("download"), QStringLiteral("Kaydet"),
        &window);
    EXPECT_EQ(locked.deleteButton(), nullptr);
    AttachmentsTestAccess::askDelete(locked);
    EXPECT_EQ(AttachmentsTestAccess::deleteConfirmation(locked), nullptr);

    auto *row = new NoteFileRow(*model, ui, note, file, true, QStringLiteral("download"),
        QStringLiteral("Kaydet"), &window);
    EXPECT_EQ(AttachmentsTestAccess::sizeLabel(row)->text(), QStringLiteral("1,5 MB"));
    window.show();
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    ASSERT_NE(AttachmentsTestAccess::deleteConfirmation(row), nullptr);
    EXPECT_EQ(AppUITestAccess::title(AttachmentsTestAccess::deleteConfirmation(row)), QStringLiteral("Ek silinsin mi?"));
    AppUITestAccess::cancelButton(AttachmentsTestAccess::deleteConfirmation(row))->click();
    settle();
    EXPECT_EQ(model->vault()->note(note)->payload.attachments.size(), 1u);
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    // The confirmation is fetched again because the first one was cancelled. The button is looked
    // up by object name, which differs from the one in the viewer's sheet.
    AttachmentsTestAccess::deleteConfirmation(row)->findChild<QAbstractButton *>(QStringLiteral("deleteAttachment"))->click();
    settle();
    EXPECT_TRUE(model->vault()->note(note)->payload.attachments.empty());
}

TEST_F(AttachmentViewsTest, EditorShowsImageAndFileSections)
{
    const QString plain = model->vault()->createNote(QStringLiteral("Boş"), QStringLiteral("metin")).id;
    const QString thumb = base64Of(jpegBytes(40, 30));
    for (int i = 0; i < 5; ++i)
        model->vault()->addAttachment(
            note, imageMeta(QStringLiteral("0a1b2c3d-0000-4000-8000-0000000003%1").arg(i, 2, 10, QLatin1Char('0')), thumb));
    // Starts as a copy of the image data, then changes type and name. The dimensions stay, so it
    // is the MIME type that sends it to the file rows.
    AttachmentMeta png = imageMeta(kIDB, std::nullopt);
    png.mime = QStringLiteral("image/png");
    png.name = QStringLiteral("ekran.png");
    model->vault()->addAttachment(note, png);
    // Layout and section visibility are settled here before the caller measures anything.
    const auto editorFor = [&](const QString &id, bool editing) {
        auto view = shownEditor(id, editing);
        settle();
        return view;
    };
    {
        // Lives in its own scope, so this editor is gone before the next one opens on the same ui
        // and controllers.
        auto view = editorFor(plain, false);
        EXPECT_FALSE(NotesTestAccess::imageSection(view)->isVisible());
        EXPECT_FALSE(NotesTestAccess::fileSection(view)->isVisible());
    }
    auto view = editorFor(note, false);
    ASSERT_TRUE(NotesTestAccess::imageSection(view)->isVisible());
    EXPECT_EQ(NotesTestAccess::imageGrid(view)->tiles().size(), 5u);
    // A PNG is a file, not an image of the grid.
    ASSERT_EQ(NotesTestAccess::fileRows(view).size(), 1u);
    EXPECT_EQ(AttachmentsTestAccess::nameLabel(NotesTestAccess::fileRows(view)[0])->text(), QStringLiteral("ekran.png"));
    EXPECT_TRUE(NotesTestAccess::fileSection(view)->isVisible());
    ASSERT_TRUE(
        waitUntil([&] { return !AttachmentsTestAccess::decoder(NotesTestAccess::imageGrid(view)->tiles()[0]).image().isNull(); }));
    // Reading mode shows the grid at full height.
    settle();
    // The section is as high as the grid wants to be at its present width, so nothing is cut off
    // or scrolled in reading mode.
    EXPECT_EQ(NotesTestAccess::imageSection(view)->height(),
        NotesTestAccess::imageGrid(view)->heightForWidth(NotesTestAccess::imageGrid(view)->width()));

    // Clicking a tile opens the viewer on that image.
    QTest::mouseClick(NotesTestAccess::imageGrid(view)->tiles()[1], Qt::LeftButton);
    ASSERT_TRUE(viewer().shown().has_value());
    EXPECT_EQ(viewer().shown()->meta.id, NotesTestAccess::imageGrid(view)->tiles()[1]->meta().id);
    viewer().close();

    // A running import adds a placeholder; with six tiles while editing the
    // grid sits in a box at most 140 high.
    std::promise<void> release;
    // A shared_future can be copied, which keeps the lambda copyable; a plain future would make it
    // move-only.
    std::shared_future<void> released = release.get_future().share();
    // The import blocks until the promise is fulfilled, so the placeholder is sure to be there
    // while the layout is checked. This works only because the lambda runs off the test's own
    // thread.
    imports().importImage(note, [released] {
        released.wait();
        return ImageInput::ofData(QByteArray("kırık"));
    });
    view->editor().beginEditing();
    settle();
    EXPECT_EQ(AttachmentsTestAccess::placeholders(NotesTestAccess::imageGrid(view)).size(), 1u);
    // Five images and one placeholder make the six tiles. The lower bound shows that the box has
    // not simply collapsed.
    EXPECT_LE(NotesTestAccess::imageSection(view)->height(), 140);
    EXPECT_GT(NotesTestAccess::imageSection(view)->height(), 100);
    // Has to come before the wait, or the import would never finish. The data is no image, so the
    // placeholder goes without a new tile taking its place.
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return imports().active(note) == 0; }));
    settle();
    EXPECT_TRUE(AttachmentsTestAccess::placeholders(NotesTestAccess::imageGrid(view)).empty());

    // A removed image leaves the grid.
    model->vault()->removeAttachment(note, NotesTestAccess::imageGrid(view)->tiles()[0]->meta().id);
    settle();
    EXPECT_EQ(NotesTestAccess::imageGrid(view)->tiles().size(), 4u);
}
