// Renders the Word and Markdown-folder import sheets in the light and the
// dark appearance to PNG files: pellum-shots-import DIR
//   word-{reading,ready,saving,imagesfailed,failed}-{light,dark}.png
//   markdown-{intro,reading,ready,importing,finished,failed}-{light,dark}.png
#include "app/ui/AppLook.h"
#include "app/ui/StyledButton.h"
#include "import/ImportImageTestSupport.h"
#include "import/MarkdownImportController.h"
#include "import/MarkdownImportSheet.h"
#include "import/WordImportController.h"
#include "import/WordImportSheet.h"
#include "platform/ThreadPools.h"
#include "platform/UserDefaults.h"
#include "support/AsyncTest.h"
#include "support/Shots.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <memory>

using namespace pellum;
using namespace pellum::test;

namespace {

// Runs the loop until the condition holds, for as long as a page's
// recognition may take.
template <typename Condition> bool waitFor(Condition condition)
{
    // Gives false once 20 seconds have passed. Callers fold that into their result and go on, so
    // one stuck phase costs time and the exit code but not the later shots.
    return test::waitUntil(condition, std::chrono::seconds(20));
}

// Makes the parent folders first, since opening a QFile for writing does not create them. A nested
// path such as Tarifler/Kek.md depends on it.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Fills the 32 bytes with 11, 12 and so on up to 42, so the key is the same in each run.
SymmetricKey shotKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(11 + i);
    return k;
}

// Members are destroyed in reverse order, so the vault goes before the store it was given by
// reference, and the folder goes last. The attacher's callback captures this, so a Rig has to stay
// at the address where it was built.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    RecordingAttacher attacher;

    Rig()
    {
        store = std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json")));
        vault = std::make_unique<Vault>(*store, shotKey());
        attacher.vault = [this]() -> Vault * { return vault.get(); };
    }
};

const QByteArray wordBody = "Toplantıda bütçe, takvim ve yeni ofis konuşuldu. Kararlar aşağıda.\n";

// One controller serves the sheets in turn, and a phase is held open where it could otherwise pass
// before it is drawn. The result is false when a wait or a shot failed.
bool wordShots(const QString &dir, Appearance appearance, const char *suffix)
{
    bool ok = true;
    const auto name = [suffix](const char *what) {
        return QStringLiteral("word-%1-%2.png").arg(QLatin1StringView(what), QLatin1StringView(suffix));
    };
    // Declared before the controller, whose vault callback refers to it, so that it is destroyed
    // after it.
    Rig rig;
    WordImportController controller([&rig]() -> Vault * { return rig.vault.get(); }, rig.attacher.attacher());
    const auto sheetFor = [&] {
        auto sheet = std::make_unique<WordImportSheet>(
            &controller, [] { return PdfImportDestination(); });
        setForcedAppearance(sheet.get(), appearance);
        sheet->show();
        return sheet;
    };
    // A start counts only from the idle phase, so whatever the last block left behind is reset
    // first. The reader owns a copy of the bytes and does not depend on the argument's lifetime.
    const auto start = [&](QByteArray bytes) {
        controller.reset();
        controller.start(QStringLiteral("Haftalık toplantı.docx"), [bytes] { return bytes; });
    };
    {
        auto sheet = sheetFor();
        std::atomic<bool> release { false };
        controller.start(QStringLiteral("a.docx"), [&release] {
            while (!release.load())
                QThread::msleep(1);
            return QByteArray();
        });
        ok &= saveShot(*sheet, dir, name("reading"));
        // The reset has to come before the release: the held reader then returns its empty bytes
        // to an import that was already dropped, and no failure appears. The wait keeps release
        // alive until the reader has stopped looking at it.
        controller.reset();
        release = true;
        platform::jobPool()->waitForDone();
    }
    QByteArray text;
    for (int i = 0; i < 12; ++i)
        text += wordBody;
    // The second picture is only linked and is skipped while reading. The third cannot be decoded,
    // which is what turns the end of saving into imagesFailed. The first and the last are real
    // images.
    const QByteArray document = wordDocument(
        text, { WordPicture { imageBytes(40, 30) }, WordPicture {}, WordPicture { "bozuk" }, WordPicture { imageBytes(20, 20) } });
    {
        auto sheet = sheetFor();
        start(document);
        ok &= waitFor([&] { return controller.phase().kind == WordImportPhase::Kind::ready; });
        ok &= saveShot(*sheet, dir, name("ready"));
        // Set before the note is created, so that the first picture stops inside the attacher and
        // the saving page stays up for its shot.
        rig.attacher.hold = true;
        auto creating = controller.createNote({});
        ok &= waitFor([&] { return rig.attacher.entered >= 1; });
        ok &= saveShot(*sheet, dir, name("saving"));
        rig.attacher.hold = false;
        ok &= waitFor([&] { return controller.phase().kind == WordImportPhase::Kind::imagesFailed; });
        ok &= saveShot(*sheet, dir, name("imagesfailed"));
    }
    {
        auto sheet = sheetFor();
        // The compound-file signature marks a legacy or encrypted document, which the reader
        // refuses.
        start(QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(512, '\0'));
        ok &= waitFor([&] { return controller.phase().kind == WordImportPhase::Kind::failed; });
        ok &= saveShot(*sheet, dir, name("failed"));
    }
    controller.reset();
    platform::jobPool()->waitForDone();
    return ok;
}

bool markdownShots(const QString &dir, Appearance appearance, const char *suffix)
{
    bool ok = true;
    const auto name = [suffix](const char *what) {
        return QStringLiteral("markdown-%1-%2.png").arg(QLatin1StringView(what), QLatin1StringView(suffix));
    };
    Rig rig;
    const QString folder = rig.dir.filePath(QStringLiteral("Notlar dışa aktarım"));
    put(folder + QStringLiteral("/Alışveriş.md"), "# Alışveriş\n- süt\n- ekmek");
    // Refers to a picture that exists beside it and to a PDF that is not in the folder.
    put(folder + QStringLiteral("/Tarifler/Kek.md"), "# Limonlu kek\n![](kek.jpg)\nUn, şeker, limon. [tarif](tarif.pdf)");
    put(folder + QStringLiteral("/Tarifler/kek.jpg"), imageBytes(60, 40, "JPEG"));
    put(folder + QStringLiteral("/İş/Toplantı.md"), "# Toplantı\nbütçe");
    put(folder + QStringLiteral("/İş/Proje/Plan.md"), "# Proje planı\nadımlar");
    put(folder + QStringLiteral("/Seyahat/Rota.md"), "# Rota\nİzmir, Kaş");
    put(folder + QStringLiteral("/Kitaplar/Liste.md"), "# Okunacaklar\n1. Tutunamayanlar");
    // These two bytes are not valid UTF-8.
    put(folder + QStringLiteral("/Bozuk.md"), "\xFF\xFE");
    put(folder + QStringLiteral("/Boş.md"), "  \n");
    std::atomic<bool> holdScan { false };
    MarkdownImportController controller(
        [&rig]() -> Vault * { return rig.vault.get(); }, rig.attacher.attacher(), {},
        [&holdScan](const QString &path, const std::atomic<bool> &stop) {
            // The hold also ends on stop, so a scan that is told to stop does not go on spinning
            // here.
            while (holdScan.load() && !stop.load())
                QThread::msleep(1);
            return scanMarkdownFolder(path, stop);
        });
    const auto sheetFor = [&](std::optional<QString> pick) {
        // The folder chooser is replaced by a fixed answer, so a click on the primary button needs
        // no dialog.
        auto sheet = std::make_unique<MarkdownImportSheet>(
            &controller, [pick](QWidget *) { return pick; }, [] { return true; });
        setForcedAppearance(sheet.get(), appearance);
        sheet->show();
        return sheet;
    };
    {
        auto sheet = sheetFor(folder);
        ok &= saveShot(*sheet, dir, name("intro"));
        holdScan = true;
        sheet->primaryButton()->click();
        ok &= saveShot(*sheet, dir, name("reading"));
        holdScan = false;
        ok &= waitFor([&] { return controller.phase().kind == MarkdownImportPhase::Kind::ready; });
        ok &= saveShot(*sheet, dir, name("ready"));
        rig.attacher.hold = true;
        // The same button now confirms the import. The picture kek.jpg gives the attacher
        // something to hold; if nothing reached it, entered would stay at 0 and the wait would run
        // out.
        sheet->primaryButton()->click();
        ok &= waitFor([&] { return rig.attacher.entered >= 1; });
        ok &= saveShot(*sheet, dir, name("importing"));
        rig.attacher.hold = false;
        ok &= waitFor([&] { return controller.phase().kind == MarkdownImportPhase::Kind::finished; });
        ok &= saveShot(*sheet, dir, name("finished"));
    }
    controller.reset();
    {
        // No folder of this name was made, so the scan fails.
        auto sheet = sheetFor(rig.dir.filePath(QStringLiteral("yok")));
        sheet->primaryButton()->click();
        ok &= waitFor([&] { return controller.phase().kind == MarkdownImportPhase::Kind::failed; });
        ok &= saveShot(*sheet, dir, name("failed"));
    }
    controller.reset();
    // The scan callback refers to holdScan, a local, so the jobs have to be over before the
    // function returns.
    platform::jobPool()->waitForDone();
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    bool ok = true;
    // Each call builds its own rig, so nothing imported in the light pass shows up in the dark
    // one.
    for (const auto &[appearance, suffix] : { std::pair { Appearance::light, "light" }, std::pair { Appearance::dark, "dark" } }) {
        ok &= wordShots(dir, appearance, suffix);
        ok &= markdownShots(dir, appearance, suffix);
    }
    platform::jobPool()->waitForDone();
    // One failed wait or shot is enough for exit code 1, though the others were still attempted.
    return ok ? 0 : 1;
}
