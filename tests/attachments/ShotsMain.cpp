// Renders the attachment and image views to PNG files:
// pellum-shots-attachments DIR
//   editor-images-{light,dark}.png     the editor with its image grid
//                                      (thumbnails, a tile without one, two
//                                      running imports) and its file rows
//   export-sheet-{idle,running,failed}-{light,dark}.png
//   viewer-{loading,failed,zoomed}.png the image viewer overlay
//   delete-image.png, delete-file.png  the two delete confirmations
#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"
#include "app/model/UIState.h"
#include "app/model/WindowProbe.h"
#include "app/ui/AppLook.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "attachments/AttachmentExportController.h"
#include "attachments/AttachmentViews.h"
#include "attachments/AttachmentsTestAccess.h"
#include "attachments/ImageImportController.h"
#include "attachments/ImageViewerController.h"
#include "attachments/ImageViewerOverlay.h"
#include "notes/NoteEditorView.h"
#include "platform/Base64.h"
#include "platform/Biometrics.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/AsyncTest.h"
#include "support/FakeWindowProbe.h"
#include "support/ManualClock.h"
#include "support/Shots.h"
#include "sync/VaultKeys.h"
#include "vault/AttachmentError.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPromise>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <future>
#include <memory>

using namespace pellum;

namespace {

bool save(QWidget &widget, const QString &dir, const QString &name)
{
    return test::saveShot(widget, dir, name, 8);
}

// A landscape with a sky, hills and a sun.
QImage photo(int w, int h, int hue)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, h);
    // fromHsv takes hues 0 to 359. The base hue goes in as it is, so callers keep it in that
    // range; the derived hues wrap, as 300 + 120 = 420 becomes 60 for the hills of the third
    // thumbnail.
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 255));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 220, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.7, h * 0.3), h * 0.12, h * 0.12);
    p.setBrush(QColor::fromHsv((hue + 120) % 360, 140, 150));
    QPolygonF hills;
    hills << QPointF(0, h) << QPointF(0, h * 0.65) << QPointF(w * 0.3, h * 0.5) << QPointF(w * 0.6, h * 0.7)
          << QPointF(w, h * 0.55) << QPointF(w, h);
    p.drawPolygon(hills);
    return image;
}

QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "JPEG").write(image);
    return bytes;
}

QString thumbOf(const QImage &image)
{
    const QByteArray bytes = jpeg(image.scaled(200, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return QString::fromStdString(platform::base64Encode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()))));
}

// Both parameters come by value because the coroutine outlives the call that made it: references
// would dangle once it suspends on the gate. The copy also fixes the bytes at the moment of the
// call, so a later change of Rig::viewerBytes leaves a waiting load alone.
QCoro::Task<QByteArray> loadAfter(QFuture<void> gate, QByteArray bytes)
{
    co_await gate;
    co_return bytes;
}

// Takes its arguments by value for the same reason as loadAfter. Whether it fails is settled when
// it is called, not when the gate opens; a failing fetch throws before it touches the target.
QCoro::Task<void> fetchAfter(QFuture<void> gate, bool fails, QString target)
{
    co_await gate;
    if (fails)
        throw AttachmentException(AttachmentError::notFound);
    QFile file(target);
    if (file.open(QIODevice::WriteOnly))
        file.write("düz");
}

// Holds the model with its doubles and the gates that freeze a feature in the state to be shot.
// app is built over store and store over files, so their declaration order matters: members are
// destroyed in reverse, the user before what it uses.
struct Rig : test::ModelDoubles<> {
    VaultFileSystem files;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<AppModel> app;
    QByteArray viewerBytes;
    // Loads and exports wait until the shot says so.
    QPromise<void> viewerGate;
    QPromise<void> exportGate;
    bool exportFails = false;
    // The import closures block a thread in wait() rather than co_await, hence a std::promise
    // here. Its shared_future can be copied into each of them, so one gate holds them all.
    std::promise<void> importGate;
    std::shared_future<void> importWait = importGate.get_future().share();

    // Builds the store and the model with gated viewer and export loaders, creates a vault and
    // waits for it. Returns false when the model has no vault afterwards. The feature closures
    // keep this, so the Rig has to stay where it is from here on.
    bool open()
    {
        viewerGate.start();
        exportGate.start();
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault.json"), files);
        AppModel::Environment env = environment();
        env.features.imageImports = imageImportFactory();
        // The loader reads viewerGate and viewerBytes at each request. An open before the gate
        // finishes stays loading, and one after it gets the current bytes without a wait.
        env.features.imageViewer = [this](const FeatureContext &) -> std::unique_ptr<ImageViewerFeature> {
            return std::make_unique<ImageViewerController>(
                [this](QString, QString) { return loadAfter(viewerGate.future(), viewerBytes); });
        };
        env.features.attachmentExports
            = [this](const FeatureContext &) -> std::unique_ptr<AttachmentExportFeature> {
            return std::make_unique<AttachmentExportController>(
                [this](QString, QString, QString target, QString) {
                    return fetchAfter(exportGate.future(), exportFails, target);
                });
        };
        app = std::make_unique<AppModel>(*store, AppConfig {}, env);
        QEventLoop loop;
        bool done = false;
        auto task = app->createLocalVault(QStringLiteral("parola"));
        task.then([&] {
            done = true;
            loop.quit();
        });
        // The task may have finished before this line. quit() then came before exec() and had no
        // effect, so entering the loop would wait for ever.
        if (!done)
            loop.exec();
        return app->vault() != nullptr;
    }
};

AttachmentMeta descriptor(int i, const QString &name, const QString &mime, qint64 size, std::optional<QString> thumb)
{
    AttachmentMeta m;
    // Pads i with zeros to the 12 digits of the last group: 4 gives
    // 0a1b2c3d-0000-4000-8000-000000000004. Each attachment needs an i of its own, or ids repeat.
    m.id = QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    m.name = name;
    m.mime = mime;
    m.size = size;
    m.thumb = std::move(thumb);
    // Asks m.thumb, since the parameter has been moved from. Without a thumbnail the dimensions
    // keep their defaults too.
    if (m.thumb) {
        m.width = 2560;
        m.height = 1920;
    }
    return m;
}

} // namespace

int main(int argc, char *argv[])
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    Rig rig;
    if (!rig.open())
        return 1;
    Vault &vault = *rig.app->vault();
    const QString note = vault.createNote(QStringLiteral("Kapadokya gezisi"),
                                  QStringLiteral("Balonlar sabah beşte kalkıyor. Fotoğraflar aşağıda."))
                             .id;
    // These three get sizes 420 000, 421 000 and 422 000 and hues 200, 250 and 300. The order of
    // adding counts: the viewer shots take attachments[0], the export shots attachments[4], the
    // PDF added fifth.
    for (int i = 0; i < 3; ++i)
        vault.addAttachment(note,
            descriptor(i + 1, QStringLiteral("Görsel 2025-05-03 09.0%1.jpg").arg(i), QStringLiteral("image/jpeg"),
                420'000 + i * 1000, thumbOf(photo(400, 300, 200 + i * 50))));
    vault.addAttachment(note, descriptor(4, QStringLiteral("Eski görsel.jpg"), QStringLiteral("image/jpeg"), 90'000, std::nullopt));
    vault.addAttachment(note,
        descriptor(5, QStringLiteral("Uçuş bileti — İstanbul ⇄ Kayseri.pdf"), QStringLiteral("application/pdf"), 1'532'000,
            std::nullopt));
    vault.addAttachment(note, descriptor(6, QStringLiteral("otel.png"), QStringLiteral("image/png"), 0, std::nullopt));

    // Two imports that wait for the end of the run.
    auto *imports = dynamic_cast<ImageImportController *>(rig.app->imageImports());
    std::shared_future<void> wait = rig.importWait;
    for (int i = 0; i < 2; ++i)
        imports->importImage(note, [wait] {
            // Blocks until the gate opens near the end of main. The empty data returned then no
            // longer matters, as all the shots are taken.
            wait.wait();
            return ImageInput::ofData(QByteArray());
        });

    UIState ui(&rig.clock);
    // The lines below call save() to the left of && ok, so one failed shot does not skip the rest
    // but still turns the exit code to 1.
    bool ok = true;
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        const QString suffix = appearance == Appearance::light ? QStringLiteral("light") : QStringLiteral("dark");
        NoteEditorController::Environment env;
        env.ui = &ui;
        env.clock = &rig.clock;
        NoteEditorView::Options options;
        options.app = rig.app.get();
        options.ui = &ui;
        NoteEditorView view(note, false, env, options, &vault);
        setForcedAppearance(&view, appearance);
        view.resize(1000, 900);
        view.show();
        ok = save(view, dir, QStringLiteral("editor-images-%1.png").arg(suffix)) && ok;

        const AttachmentMeta pdf = vault.note(note)->payload.attachments[4];
        auto *exports = dynamic_cast<AttachmentExportController *>(rig.app->attachmentExports());
        // The order of the phases matters. Idle starts no export, running starts one against a
        // closed gate, and failed opens the gate, which then holds nothing back until it is
        // replaced after the loop.
        for (const QString &phase : { QStringLiteral("idle"), QStringLiteral("running"), QStringLiteral("failed") }) {
            AttachmentExportSheet sheet(*rig.app, ui, note, pdf, QStringLiteral("Kaydet"),
                [](QWidget *, const QString &) { return std::optional<QString>(); }, &view);
            setForcedAppearance(&sheet, appearance);
            if (phase != QLatin1String("idle")) {
                // Set before start(), because the fetch receives the flag by value.
                rig.exportFails = phase == QLatin1String("failed");
                exports->start(note, pdf);
                if (rig.exportFails) {
                    rig.exportGate.finish();
                    test::waitUntil([&] { return exports->phase().kind != AttachmentExportController::Phase::Kind::running; });
                }
            }
            sheet.show();
            ok = save(sheet, dir, QStringLiteral("export-sheet-%1-%2.png").arg(phase, suffix)) && ok;
            sheet.hide();
            exports->cancel();
        }
        // The dark round needs a closed gate again. Replacing the member is enough, as the loader
        // looks it up at each fetch.
        rig.exportGate = QPromise<void>();
        rig.exportGate.start();
        view.hide();
    }

    // The viewer over a window-sized area.
    QWidget window;
    window.resize(1000, 700);
    // The window owns the overlay as its parent and, being declared after rig, is destroyed first,
    // so the overlay is gone before the model it was given.
    auto *overlay = new ImageViewerOverlay(*rig.app, ui, &window);
    overlay->resize(window.size());
    window.show();
    auto *viewer = dynamic_cast<ImageViewerController *>(rig.app->imageViewer());
    const AttachmentMeta first = vault.note(note)->payload.attachments[0];
    // Has to precede open(), since the waiting load copies the bytes when it is requested.
    rig.viewerBytes = jpeg(photo(2400, 1600, 210));
    viewer->open(note, first);
    ok = save(window, dir, QStringLiteral("viewer-loading.png")) && ok;
    // The gate stays finished from here on: the second open() below does not wait on it and goes
    // straight on to bytes that are no image.
    rig.viewerGate.finish();
    test::waitUntil([&] { return viewer->content().state != ImageViewerController::Content::State::loading; });
    AttachmentsTestAccess::zoomBy(overlay, 1.5);
    AttachmentsTestAccess::zoomBy(overlay, 1.5);
    ok = save(window, dir, QStringLiteral("viewer-zoomed.png")) && ok;
    rig.viewerBytes = "bozuk";
    viewer->open(note, first);
    test::waitUntil([&] { return viewer->content().state != ImageViewerController::Content::State::loading; });
    ok = save(window, dir, QStringLiteral("viewer-failed.png")) && ok;

    ConfirmSheet imageConfirm(QStringLiteral("Görsel silinsin mi?"), QStringLiteral("Bu işlem geri alınamaz."),
        { { QStringLiteral("Sil"), ConfirmRole::destructive, {} }, { QStringLiteral("Vazgeç"), ConfirmRole::cancel, {} } });
    imageConfirm.show();
    ok = save(imageConfirm, dir, QStringLiteral("delete-image.png")) && ok;
    ConfirmSheet fileConfirm(QStringLiteral("Ek silinsin mi?"), QStringLiteral("Bu işlem geri alınamaz."),
        { { QStringLiteral("Sil"), ConfirmRole::destructive, {} }, { QStringLiteral("Vazgeç"), ConfirmRole::cancel, {} } });
    fileConfirm.show();
    ok = save(fileConfirm, dir, QStringLiteral("delete-file.png")) && ok;

    viewer->close();
    // The import closures are still blocked in wait(). They are released and waited for while the
    // rig and its model exist, before the destructors run.
    rig.importGate.set_value();
    test::waitUntil([&] { return !AttachmentsTestAccess::isRunning(imports); });
    return ok ? 0 : 1;
}
