// No plain note text, attachment or image reaches a folder on the way out
// or in: a note export, an attachment export and an image import through
// the application model, its real features and its encrypted store leave
// no file holding the plain bytes under the user's home, cache or runtime
// folders, while they run and after, whether or not the user has a private
// runtime folder; the plain copies live in memory files, emptied by a
// cancel or a lock.
#include "app/model/AppModelTestSupport.h"
#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentExportController.h"
#include "attachments/AttachmentManager.h"
#include "attachments/ImageImportController.h"
#include "attachments/NoteExportImages.h"
#include "attachments/RealAttachmentStore.h"
#include "documents/ExportController.h"
#include "platform/PrivateWorkFolders.h"
#include "support/PlainScratch.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pellum::test {
namespace {

const QString kNoteText = QStringLiteral("Kasa şifresi 4711-çğüşöı, yalnızca burada.");
const QByteArray kAttachmentText = QByteArrayLiteral("ek dosyanın gizli içeriği: 93 KIRMIZI ÇAM");

QByteArray jpegOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37) % 256, (y * 91) % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// The parameter: whether the user has a private runtime folder.
class PlainScratch : public AppModelFixture, public ::testing::WithParamInterface<bool> {
protected:
    PlainScratch()
    {
        ::mkdir(QFile::encodeName(home()).constData(), 0700);
        if (GetParam())
            ::mkdir(QFile::encodeName(runtimeFolder()).constData(), 0700);
        customize = [this](AppModel::Environment &env) {
            env.workFolderBase.reset(); // the user's own, as the program finds it
            env.features.attachmentSync = realAttachmentStore(dir.path() + QStringLiteral("/attachments"));
            env.features.exports = exportControllerFactory(&prepareNoteExportImage);
            env.features.attachmentExports = attachmentExportFactory();
            env.features.imageImports = imageImportFactory();
        };
        // The store's clean-up runs against the real time.
        wall = Date::now();
        startLocalVault();
        note = model->vault()->createNote(QStringLiteral("Gizli not"), kNoteText).id;
        attachment = awaitTask(coordinator().attachImportedFile(note,
            AttachmentCoordinator::Content::ofBytes(kAttachmentText), QStringLiteral("gizli.txt"),
            QStringLiteral("text/plain"), std::nullopt));
        picture = jpegOf(64, 48);
        photo = awaitTask(coordinator().attachImportedFile(note, AttachmentCoordinator::Content::ofBytes(picture),
            QStringLiteral("foto.jpg"), QStringLiteral("image/jpeg"), std::nullopt));
    }
    ~PlainScratch() override { model.reset(); }

    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString runtimeFolder() const { return dir.path() + QStringLiteral("/run"); }
    AttachmentCoordinator &coordinator() { return *dynamic_cast<AttachmentCoordinator *>(model->attachmentSync()); }

    // The files under the test's folder (home, cache, runtime folder, the
    // store) that hold any of the plain texts.
    QStringList holding(const std::vector<QByteArray> &texts) const
    {
        QStringList found;
        for (const QByteArray &text : texts)
            found += filesHolding(dir.path(), text);
        return found;
    }
    QStringList plainOnDisk() const
    {
        return holding({ kNoteText.toUtf8(), kAttachmentText, picture.mid(picture.size() / 2, 256) });
    }

    // Set before the model exists, and back as they were after it.
    ScopedEnvironment homeVariable { "HOME", dir.path() + QStringLiteral("/home") };
    ScopedEnvironment cache { "XDG_CACHE_HOME", std::nullopt };
    ScopedEnvironment runtime { "XDG_RUNTIME_DIR",
        GetParam() ? std::optional<QString>(dir.path() + QStringLiteral("/run")) : std::nullopt };
    QTemporaryDir chosen; // the place the user picks, outside the searched folders
    QString note;
    AttachmentMeta attachment;
    AttachmentMeta photo;
    QByteArray picture;
};

TEST_P(PlainScratch, TheWorkFoldersLieWhereThisCaseSays)
{
    EXPECT_EQ(platform::PrivateWorkFolders::defaultBase(),
        GetParam() ? runtimeFolder() + QStringLiteral("/pellum") : home() + QStringLiteral("/.cache/pellum/work"));
    // The store holds the sealed files only.
    EXPECT_TRUE(plainOnDisk().isEmpty()) << plainOnDisk().join(u' ').toStdString();
}

TEST_P(PlainScratch, NoteExportsKeepTheirPlainBytesInMemory)
{
    auto *exports = dynamic_cast<ExportController *>(model->exports());
    ASSERT_NE(exports, nullptr);
    // Looked at after every step of the run, and at its end.
    QStringList seen;
    const QMetaObject::Connection looking
        = QObject::connect(exports, &ExportController::phaseChanged, [&] { seen += plainOnDisk(); });
    // A note without attachments is one plain file; with them, an archive
    // or a document with the picture in it.
    const QString bare = model->vault()->createNote(QStringLiteral("Düz not"), kNoteText).id;
    const std::pair<QString, ExportFormat> jobs[] = { { bare, ExportFormat::txt }, { note, ExportFormat::md },
        { note, ExportFormat::pdf }, { note, ExportFormat::docx } };
    for (const auto &[id, format] : jobs) {
        SCOPED_TRACE(exportFormatRawValue(format).toStdString());
        const ExportJob job { ExportJob::NoteScope { ExportNote::fromNote(*model->vault()->note(id)) }, format };
        exports->start(job);
        ASSERT_TRUE(waitUntil([&] { return exports->phase().kind != ExportPhase::Kind::running; }, std::chrono::seconds(60)));
        ASSERT_EQ(exports->phase().kind, ExportPhase::Kind::finished) << exports->phase().message.toStdString();
        const ExportOutput output = exports->phase().output;
        EXPECT_TRUE(output.missing.empty());
        EXPECT_TRUE(seen.isEmpty()) << seen.join(u' ').toStdString();
        // The output alone is left, in memory.
        EXPECT_EQ(filledMemoryFiles(), QStringList { output.file });
        const QString destination = chosen.filePath(output.name);
        ExportTempFiles::deliver(output.file, destination, output.size);
        EXPECT_EQ(readAll(destination), readAll(output.file));
        EXPECT_TRUE(plainOnDisk().isEmpty()) << plainOnDisk().join(u' ').toStdString();
        exports->reset();
        EXPECT_TRUE(filledMemoryFiles().isEmpty());
        // An emptied output is never delivered: the place keeps the copy.
        EXPECT_THROW(ExportTempFiles::deliver(output.file, destination, output.size), ExportError);
        EXPECT_FALSE(readAll(destination).isEmpty());
    }
    // The Markdown archive held the attachment's plain bytes.
    EXPECT_TRUE(readAll(chosen.filePath(QStringLiteral("Gizli not.zip"))).contains(kAttachmentText));

    // A lock in the middle of a run: nothing is left anywhere.
    const ExportJob job { ExportJob::NoteScope { ExportNote::fromNote(*model->vault()->note(note)) }, ExportFormat::md };
    exports->start(job);
    model->lock();
    ASSERT_TRUE(waitUntil([] { return filledMemoryFiles().isEmpty(); }));
    QObject::disconnect(looking);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u' ').toStdString();
    EXPECT_TRUE(plainOnDisk().isEmpty()) << plainOnDisk().join(u' ').toStdString();
}

TEST_P(PlainScratch, AnAttachmentExportKeepsItsPlainBytesInMemory)
{
    auto *exports = dynamic_cast<AttachmentExportController *>(model->attachmentExports());
    ASSERT_NE(exports, nullptr);
    exports->start(note, attachment);
    ASSERT_EQ(exports->phase().kind, AttachmentExportController::Phase::Kind::running);
    EXPECT_TRUE(plainOnDisk().isEmpty()) << plainOnDisk().join(u' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return exports->phase().kind != AttachmentExportController::Phase::Kind::running; }));
    ASSERT_EQ(exports->phase().kind, AttachmentExportController::Phase::Kind::finished) << exports->phase().failure.toStdString();
    EXPECT_EQ(exports->phase().name, QStringLiteral("gizli.txt"));
    EXPECT_EQ(readAll(exports->phase().file), kAttachmentText);
    EXPECT_EQ(filledMemoryFiles(), QStringList { exports->phase().file });
    EXPECT_TRUE(plainOnDisk().isEmpty()) << plainOnDisk().join(u' ').toStdString();
    const QString destination = chosen.filePath(exports->phase().name);
    ExportTempFiles::deliver(exports->phase().file, destination);
    EXPECT_EQ(readAll(destination), kAttachmentText);
    exports->cancel();
    EXPECT_TRUE(openMemoryFiles().isEmpty());

    // Finished and then locked: the plain copy goes with the lock.
    exports->start(note, attachment);
    ASSERT_TRUE(waitUntil([&] { return exports->phase().kind == AttachmentExportController::Phase::Kind::finished; }));
    model->lock();
    EXPECT_TRUE(openMemoryFiles().isEmpty());
    EXPECT_TRUE(plainOnDisk().isEmpty()) << plainOnDisk().join(u' ').toStdString();
}

TEST_P(PlainScratch, AnImageImportReadsThePickedFileWhereItIs)
{
    auto *imports = dynamic_cast<ImageImportController *>(model->imageImports());
    ASSERT_NE(imports, nullptr);
    const QByteArray picked = jpegOf(80, 60);
    const QString source = chosen.filePath(QStringLiteral("seçilen.jpg"));
    writeAll(source, picked);
    const QByteArray piece = picked.mid(picked.size() / 2, 256);
    // Looked at while the pipeline runs, then after.
    QStringList seen;
    imports->importImage(note, [&, source] {
        seen += holding({ piece });
        return ImageInput::ofFile(source);
    });
    const std::optional<QByteArray> dropped = readDroppedImageFile(source);
    ASSERT_TRUE(dropped.has_value());
    imports->importImage(note, [&, bytes = *dropped] {
        seen += holding({ piece });
        return ImageInput::ofData(bytes);
    });
    ASSERT_TRUE(waitUntil([&] { return imports->active(note) == 0; }, std::chrono::seconds(60)));
    const std::vector<AttachmentMeta> added = model->vault()->note(note)->payload.attachments;
    ASSERT_EQ(added.size(), 4u);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u' ').toStdString();
    // The stored JPEG, made by the pipeline, is on the disk only sealed.
    const QByteArray stored = awaitTask(coordinator().loadData(note, added[2].id));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(holding({ piece, stored.mid(stored.size() / 2, 256) }).isEmpty());
    EXPECT_TRUE(openMemoryFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(source));
}

INSTANTIATE_TEST_SUITE_P(RuntimeFolder, PlainScratch, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool> &tested) { return tested.param ? "Private" : "None"; });

} // namespace
} // namespace pellum::test
