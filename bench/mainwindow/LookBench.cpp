// The main window under the application's own look, offscreen, over a vault
// of 10 000 notes: the first painted frame of the unlocked window (model,
// vault opening, window, its first paint into the backing store, not a
// second one into an image of our own), and one frame of scrolling the note
// list with its repaint.
#include "BenchSupport.h"

#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"
#include "app/model/UIState.h"
#include "app/ui/AppLook.h"
#include "mainwindow/MainWindowView.h"
#include "notes/NoteListCard.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

using namespace pellum;

namespace {

constexpr int kNotes = 10'000;

SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return k;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
    platform::InMemoryUserDefaults defaults;
    platform::InMemorySecureStore keychain;

    Fixture()
    {
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault.json"));
        store->file.account = AccountInfo::localVault();
        const SymmetricKey key = benchKey();
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> notebook(0, 20);
        const Date now = Date::now();
        for (int i = 0; i < kNotes; ++i) {
            NotePayload p;
            p.title = QStringLiteral("Toplantı notu %1").arg(i);
            p.body = QStringLiteral("- [ ] Bütçeyi gönder\n- [x] Raporu yaz\nYarın sabah proje görüşmesi %1").arg(i);
            p.notebook = QStringLiteral("Defter %1").arg(notebook(rng));
            p.tags = { QStringLiteral("etiket%1").arg(i % 30) };
            p.createdAt = p.modifiedAt = now.addingSeconds(-60.0 * i);
            const QString id = QStringLiteral("c0000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            store->upsert(StoredItem { id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)),
                false, 0, false });
        }
    }

    std::unique_ptr<AppModel> openModel()
    {
        auto model = std::make_unique<AppModel>(*store, AppConfig {},
            test::modelEnvironment(
                { .defaults = defaults, .keychain = keychain, .folder = dir.path(), .named = true }));
        model->openVault(benchKey());
        return model;
    }
};

Fixture *fixture = nullptr;

// Counts the paint events the window itself receives.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The unlocked window shown until it has painted its first frame into its
// backing store, as the platform does for a window on screen.
void firstFrame()
{
    std::unique_ptr<AppModel> model = fixture->openModel();
    UIState ui;
    MainWindowView window(*model, ui);
    PaintCounter counter;
    window.installEventFilter(&counter);
    window.resize(1440, 900);
    window.show();
    QElapsedTimer waiting;
    waiting.start();
    while (counter.paints == 0 && waiting.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (counter.paints == 0) {
        std::fprintf(stderr, "the main window never painted\n");
        std::exit(1);
    }
    window.removeEventFilter(&counter);
}

void BM_MainWindowFirstPaint(benchmark::State &state)
{
    for (auto _ : state)
        firstFrame();
}
BENCHMARK(BM_MainWindowFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_NoteListScrollFrame(benchmark::State &state)
{
    std::unique_ptr<AppModel> model = fixture->openModel();
    UIState ui;
    MainWindowView window(*model, ui);
    window.resize(1440, 900);
    window.show();
    QCoreApplication::processEvents();
    auto *list = window.findChild<NoteListCardView *>();
    if (!list) {
        state.SkipWithError("no note list");
        return;
    }
    QScrollBar *bar = list->verticalScrollBar();
    const int step = 90;
    for (auto _ : state) {
        int next = bar->value() + step;
        if (next > bar->maximum())
            next = 0;
        bar->setValue(next);
        list->viewport()->repaint();
    }
}
BENCHMARK(BM_NoteListScrollFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::InMemoryUserDefaults themeDefaults;
    const std::unique_ptr<AppTheme> theme = startInterface(themeDefaults, false);
    Fixture f;
    fixture = &f;
    // The first frame once, as a new process meets it (fonts and caches
    // still cold).
    QElapsedTimer cold;
    cold.start();
    firstFrame();
    const double coldMs = static_cast<double>(cold.nsecsElapsed()) / 1e6;

    const auto results = pellum::bench::runAll(argc, argv);
    pellum::bench::printMs("main-window-first-paint-cold", coldMs);
    pellum::bench::printMs("main-window-first-paint", results["BM_MainWindowFirstPaint/iterations:10"]);
    pellum::bench::printMs("note-list-scroll-frame", results["BM_NoteListScrollFrame"]);
    return pellum::bench::finish();
}
