// Renders the note views in the light and the dark appearance to PNG files:
// pellum-shots-notes DIR
//   format-toolbar-{light,dark}.png  the full and the compact toolbar
//   quick-capture-{light,dark}.png   the quick-capture sheet with a draft
//   trash-{light,dark}.png           the trash with notes and hidden passwords
//   sticker-{light,dark}.png         a sticky-note window
//   editor-{edit,read}-{light,dark}.png  the note editor in both modes
//   markdown-{light,dark}.png        the body view with every block kind
#include "BodyShots.h"
#include "EditorShots.h"
#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"
#include "app/model/UIState.h"
#include "app/model/WindowProbe.h"
#include "app/ui/AppLook.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "notes/FormatToolbar.h"
#include "notes/NotesTestAccess.h"
#include "notes/QuickCaptureSheet.h"
#include "notes/StickerWindow.h"
#include "notes/StickerWindowChrome.h"
#include "notes/TrashView.h"
#include "platform/Biometrics.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/FakeWindowProbe.h"
#include "support/ManualClock.h"
#include "support/Shots.h"
#include "vault/LocalStore.h"
#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace pellum;

namespace {

// A page in the window background with the toolbars on it.
bool toolbars(const QString &dir, Appearance appearance, const char *suffix)
{
    test::ShotPage page;
    setForcedAppearance(&page, appearance);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 24, 24, 32);
    layout->setSpacing(28);
    FormatToolbar::Config full;
    full.editing = true;
    full.canUndo = true;
    // These callbacks do nothing, but they are set, unlike the empty std::function they replace.
    full.record = [] {};
    full.requestImage = [](ImageSourceRequest) {};
    // The layout makes each toolbar a child of the page, which deletes it when the function ends.
    layout->addWidget(new FormatToolbar(full), 0, Qt::AlignLeft);
    // Copied from the full settings, so the compact toolbars differ in their form, their width and
    // an enabled redo.
    FormatToolbar::Config compact = full;
    compact.compact = true;
    compact.canRedo = true;
    auto *narrow = new FormatToolbar(compact);
    narrow->setFixedWidth(440);
    layout->addWidget(narrow, 0, Qt::AlignLeft);
    auto *tight = new FormatToolbar(compact);
    // Ten less than the width idealWidth() gives for this configuration, so the picture shows the
    // toolbar short of room.
    tight->setFixedWidth(FormatToolbar::idealWidth(compact, true) - 10);
    layout->addWidget(tight, 0, Qt::AlignLeft);
    page.resize(720, 260);
    page.show();
    return test::saveShot(page, dir, QStringLiteral("format-toolbar-%1.png").arg(QLatin1StringView(suffix)));
}

// The vault and the app model that the pictures draw on. Members are destroyed in reverse order,
// so the app goes before its store and the store before the file system it was given.
struct Model : test::ModelDoubles<> {
    VaultFileSystem files;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<AppModel> app;

    // Builds the store and the app on top of it, then turns the asynchronous creation of the vault
    // into a blocking call. False means that no vault came out, and main() then gives up.
    bool open()
    {
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault.json"), files);
        AppModel::Environment env = environment();
        app = std::make_unique<AppModel>(*store, AppConfig {}, env);
        QEventLoop loop;
        // The callback may run inside then() if the task has already finished. A quit() before
        // exec() has no effect, so without this flag the loop would then wait for ever.
        bool done = false;
        auto task = app->createLocalVault(QStringLiteral("parola"));
        task.then([&] {
            done = true;
            loop.quit();
        });
        if (!done)
            loop.exec();
        return app->vault() != nullptr;
    }

    // Puts three notes and a password entry into the trash. It needs the vault that open()
    // creates.
    void fill()
    {
        Vault &vault = *app->vault();
        const auto trashed = [&](const char *title, const char *body, double daysAgo) {
            // Sets the clock back before the note is made, so that its creation and its trashing
            // both lie in the past: 3 days give 1'800'000'000 - 259'200 = 1'799'740'800.
            wall = Date { 1'800'000'000.0 - daysAgo * 86400 };
            const Note n = vault.createNote(QString::fromUtf8(title), QString::fromUtf8(body), QStringLiteral("İş"));
            vault.setDeleted(n.id, true);
        };
        trashed("Eski toplantı notları", "Gündem: bütçe, **işe alım** ve yol haritası", 27.5);
        trashed("", "- [ ] süt\n- [x] ekmek", 3);
        trashed("Taslak", "", 0.2);
        // The clock still stands where the last note left it, so this entry is 0.2 days old too,
        // which is 17'280 seconds.
        PasswordPayload password;
        password.title = QStringLiteral("Banka");
        password.password = QStringLiteral("gizli");
        const PasswordEntry entry = vault.addPassword(password);
        vault.setDeleted(entry.id, true);
        // Returns to the fixed present. trash() uses the same field as its current time, so the
        // ages come out the same on every run.
        wall = Date { 1'800'000'000.0 };
    }
};

bool quickCapture(Model &model, const QString &dir, Appearance appearance, const char *suffix)
{
    // Built anew for each appearance, so the dark picture starts from the same draft and not from
    // what the light one left.
    QuickCaptureSheet sheet(*model.app, QString::fromUtf8("İş"), {});
    setForcedAppearance(&sheet, appearance);
    NotesTestAccess::setDraft(sheet, QString::fromUtf8("Cuma sunumu\n- [ ] Slaytları bitir\n- [ ] Ayşe'ye gönder"));
    sheet.show();
    return test::saveShot(sheet, dir, QStringLiteral("quick-capture-%1.png").arg(QLatin1StringView(suffix)));
}

bool trash(Model &model, const QString &dir, Appearance appearance, const char *suffix)
{
    // Declared before the view, so that it outlives it.
    UIState ui;
    TrashView view(*model.app, ui);
    // Replaces the view's clock with the model's fixed time; with the real one, the ages shown
    // would depend on the day of the run.
    NotesTestAccess::setNow(view, [&model] { return model.wall; });
    setForcedAppearance(&view, appearance);
    view.resize(640, 720);
    view.show();
    test::settleShot();
    // Rebuilds the list at once after the pending events have run, so the picture does not depend
    // on a rebuild that is still waiting.
    NotesTestAccess::rebuildNow(view);
    return test::saveShot(view, dir, QStringLiteral("trash-%1.png").arg(QLatin1StringView(suffix)));
}

// Skips the platform call, since a picture does not depend on the workspace the window is on.
class NoChrome final : public StickerWindowChrome {
public:
    void showOnAllWorkspaces(QWindow *) override { }
};

bool sticker(Model &model, const QString &dir, Appearance appearance, const char *suffix)
{
    // Each call makes its own note, so the vault holds two after both appearances. The body mixes
    // a heading, open and ticked items, a quote and a link to show them together.
    const Note note = model.app->vault()->createNote(QStringLiteral("Alışveriş"),
        QString::fromUtf8(
            "## Market\n- [ ] Süt\n- [x] Ekmek\n- [ ] Zeytin\n\n> Cumartesi sabahı, kalabalık olmadan.\n\n"
            "Ayrıca [kırtasiye](https://example.com) için kalem."),
        QString());
    // Declared ahead of the window and kept until after it is closed, because the window is handed
    // this object.
    NoChrome chrome;
    auto *window = new StickerWindow(*model.app, note.id, chrome);
    setForcedAppearance(window, appearance);
    window->show();
    // The result is held back, because the window has to be closed whether or not the picture was
    // written.
    const bool saved = test::saveShot(*window, dir, QStringLiteral("sticker-%1.png").arg(QLatin1StringView(suffix)));
    NotesTestAccess::closeSticker(window);
    test::settleShot();
    return saved;
}

} // namespace

// Returns 0 when all pictures were written and 1 when one failed or no vault opened. Without a
// directory it returns what usage() gives.
int main(int argc, char **argv)
{
    // Comes before the model and the views, since their event loop and widgets need a Qt
    // application and nothing else here sets one up.
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    Model model;
    if (!model.open()) {
        std::fprintf(stderr, "could not open a vault for the screenshots\n");
        return 1;
    }
    // Done once before the loop, so both appearances show the same trash.
    model.fill();
    bool ok = true;
    for (const auto &[appearance, suffix] :
        { std::pair { Appearance::light, "light" }, std::pair { Appearance::dark, "dark" } }) {
        // The call stands to the left of `&& ok` so that it runs even after a failure. Written the
        // other way round, one failed picture would skip all that follow.
        ok = toolbars(dir, appearance, suffix) && ok;
        ok = quickCapture(model, dir, appearance, suffix) && ok;
        ok = trash(model, dir, appearance, suffix) && ok;
        ok = sticker(model, dir, appearance, suffix) && ok;
    }
    // These two take no appearance, so they run once, after the loop.
    ok = pellum::test::renderEditorShots(dir) && ok;
    ok = pellum::test::renderBodyShots(dir) && ok;
    return ok ? 0 : 1;
}
