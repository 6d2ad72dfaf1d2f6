// The Markdown folder import:
//   ratio md-scan-5000       scanning 5 000 Markdown files in 200 folders,
//                            against cat reading the same files, interleaved
//   ms md-import-gui-stall   the longest gap of the GUI event loop while
//                            5 000 notes (1 000 with an image) are imported
//                            into a vault of 10 000 notes, with the real
//                            attachment store
#include "BenchSupport.h"
#include "LocalVaultFixture.h"

#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentManager.h"
#include "import/MarkdownFolderScan.h"
#include "import/MarkdownImportController.h"
#include "import/WordImportController.h"
#include "support/AsyncTest.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <random>

using namespace pellum;
using Clock = std::chrono::steady_clock;

namespace {

// Replaces whatever is at path. A write that takes fewer bytes than given counts as a failure, so
// writeExport stops instead of leaving a shortened note behind.
bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The modulo keeps each channel within QColor's 0 to 255: seed 300 gives red 45 and green 2100 %
// 255 = 60. Seeds 255 apart give the same picture.
QByteArray pngBytes(int seed)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(seed % 255, (seed * 7) % 255, 120));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(image);
    return bytes;
}

// count notes in `folders` folders; every `imageEvery`-th note refers to an
// image of its own beside it (none when 0).
bool writeExport(const QString &root, int count, int folders, int imageEvery)
{
    // The fixed seed starts each call from the same generator state.
    std::mt19937 rng(11);
    for (int i = 0; i < count; ++i) {
        // Notes go round the folders in turn: with 200 folders, note 203 lands in "Klasör 3", and
        // 5 000 notes put 25 in each. mkpath also succeeds for a folder that exists already.
        const QString folder = QStringLiteral("%1/Klasör %2").arg(root).arg(i % folders);
        if (!QDir().mkpath(folder))
            return false;
        QByteArray text = "# Not " + QByteArray::number(i) + "\n\n" + bench::proseText(rng, 900).toUtf8() + "\n";
        // Testing for 0 first keeps the modulo from dividing by zero. With 5 000 notes and
        // imageEvery 5 this gives 1 000 images, the count importStallBenchmark expects.
        if (imageEvery > 0 && i % imageEvery == 0) {
            const QByteArray name = "resim " + QByteArray::number(i) + ".png";
            if (!put(folder + u'/' + QString::fromUtf8(name), pngBytes(i)))
                return false;
            // The file name has a space, which would end a plain Markdown link target, so the link
            // writes it as %20: "resim 10.png" becomes "resim%2010.png".
            text += "\n![](resim%20" + QByteArray::number(i) + ".png)\n";
        }
        if (!put(QStringLiteral("%1/not %2.md").arg(folder).arg(i), text))
            return false;
    }
    return true;
}

void scanBenchmark(const QString &root)
{
    // Folder and file names contain spaces, so the names are passed on separated by null bytes;
    // xargs would otherwise split them.
    const QString command = QStringLiteral("find '%1' -name '*.md' -print0 | xargs -0 cat > /dev/null").arg(root);
    const std::string shell = command.toStdString();
    const auto ours = [&root] {
        return bench::wallMs([&root] {
            // Never set, so the scan is not asked to stop early.
            const std::atomic<bool> stop { false };
            try {
                const MarkdownFolderScan scan = scanMarkdownFolder(root, stop);
                // Tied to the 5 000 notes main writes into root; change both together.
                return scan.items.size() == 5000u;
            } catch (const std::exception &e) {
                bench::fail(std::string("md-scan-5000: ") + e.what());
                return false;
            }
        });
    };
    const auto baseline = [&shell] { return bench::timeCommand(shell); };
    // Warm the page cache for both sides alike.
    ours();
    baseline();
    bench::printRatio("md-scan-5000", bench::interleave("md-scan-5000", 7, ours, baseline));
}

// Gives the bytes 3 to 34 on every call, so the vault opened in importStallBenchmark has the key
// writeVault sealed its notes with.
SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(3 + i);
    return k;
}

// A vault of `notes` notes sealed under benchKey().
void writeVault(const QString &path, int notes)
{
    LocalStore writer(path);
    writer.file.account = AccountInfo::localVault();
    const SymmetricKey key = benchKey();
    std::mt19937 rng(5);
    for (int i = 0; i < notes; ++i) {
        // The index as eight hex digits makes each id unique: note 255 becomes
        // 000000ff-0000-4000-8000-000000000000.
        const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'));
        NotePayload p;
        p.title = QStringLiteral("Eski not %1").arg(i);
        p.body = bench::proseText(rng, 300);
        p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
        p.modifiedAt = p.createdAt;
        // The associated data is built from the same id and kind as the record, because it has to
        // match when the payload is opened.
        writer.upsert({ id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)), false, 0, false });
    }
    writer.save();
}

void importStallBenchmark(const QString &work)
{
    const QString exportRoot = work + QStringLiteral("/export");
    // Runs before writeVault because its mkpath also creates the work folder that vault.json goes
    // into.
    if (!writeExport(exportRoot, 5000, 200, 5)) {
        bench::fail("md-import-gui-stall: the export could not be written");
        return;
    }
    const QString vaultPath = work + QStringLiteral("/vault.json");
    writeVault(vaultPath, 10000);
    LocalStore store(vaultPath);
    Vault vault(store, benchKey());

    auto manager = std::make_unique<AttachmentManager>(work + QStringLiteral("/attachments"),
        []() -> std::shared_ptr<AttachmentAPI> { return nullptr; }, [] { return Date::now(); });
    AttachmentCoordinator::Hooks hooks;
    // The hooks and the controller hold references to vault and coordinator, so those are declared
    // first and destroyed last.
    hooks.currentVault = [&vault] { return &vault; };
    hooks.isTextSyncRunning = [] { return false; };
    hooks.onSessionExpired = [] {};
    hooks.onNotice = [](std::optional<QString>) {};
    AttachmentCoordinator coordinator(std::move(manager), hooks);
    MarkdownImportController controller([&vault]() -> Vault * { return &vault; },
        coordinatorImageAttacher([&coordinator]() -> AttachmentCoordinatorFeature * { return &coordinator; }));

    controller.start(exportRoot);
    // The scan ends before the timer starts, so its time stays out of the stall figure.
    if (!test::waitUntil([&] { return controller.phase().kind != MarkdownImportPhase::Kind::reading; },
            std::chrono::minutes(5))
        || controller.phase().kind != MarkdownImportPhase::Kind::ready) {
        bench::fail("md-import-gui-stall: the scan did not end in a preview");
        return;
    }

    std::vector<Clock::time_point> ticks;
    // Room for 400 seconds of ticks at one per millisecond, so that regrowing the vector does not
    // add to the gaps being measured.
    ticks.reserve(400'000);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ticks.push_back(Clock::now()); });
    timer.start();
    // A tick by hand at each end counts a block before the first timeout or after the last one
    // too.
    ticks.push_back(Clock::now());
    test::awaitTask(controller.importNotes(QStringLiteral("Eski")));
    ticks.push_back(Clock::now());
    timer.stop();

    const MarkdownImportPhase &phase = controller.phase();
    // The kind is tested first, so summary is read only once the import has finished. 15 000 is
    // the 10 000 old notes plus the 5 000 imported.
    if (phase.kind != MarkdownImportPhase::Kind::finished || phase.summary->created != 5000
        || phase.summary->imagesAdded != 1000 || vault.notes().size() != 15000u) {
        bench::fail("md-import-gui-stall: the import did not create every note and image");
        return;
    }
    // Ticks at 0, 1, 2, 40 and 41 ms give a stall of 38 ms. The timer's own 1 ms interval is part
    // of every gap.
    double stall = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        stall = std::max(stall, std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    std::fprintf(stderr, "md-import-gui-stall: whole import %.0f ms\n",
        std::chrono::duration<double, std::milli>(ticks.back() - ticks.front()).count());
    // For reading the figure: one write of the whole vault file, which a
    // batch and each attached image cost on the GUI thread.
    std::vector<double> saves;
    for (int i = 0; i < 5; ++i)
        saves.push_back(bench::wallMs([&store] {
            store.save();
            return true;
        }));
    std::fprintf(stderr, "md-import-gui-stall: one save of the %zu-note vault file %.0f ms (median)\n",
        vault.notes().size(), bench::median(saves));
    bench::printMs("md-import-gui-stall", stall);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QTemporaryDir work;
    if (!work.isValid()) {
        bench::fail("no work folder");
        return bench::finish();
    }
    const QString scanRoot = work.filePath(QStringLiteral("scan"));
    // No images here, so the scan folder holds Markdown files only. If writing it fails, the
    // import benchmark still runs.
    if (!writeExport(scanRoot, 5000, 200, 0))
        bench::fail("md-scan-5000: the folder could not be written");
    else
        scanBenchmark(scanRoot);
    importStallBenchmark(work.filePath(QStringLiteral("import")));
    return bench::finish();
}
