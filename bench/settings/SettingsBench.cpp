// A master-password change through the sheet's path (typing, submit, the
// model's two derivations, the new wrapping saved into a 10 000-item vault
// file) beside two bare key derivations (PBKDF2, 600 000 rounds) in the same
// run; and the longest stall of the GUI event loop while the change runs
// and while the settings form opens on that vault.
#include "BenchSupport.h"
#include "LocalVaultFixture.h"
#include "QtBenchSupport.h"

#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"
#include "app/model/UIState.h"
#include "app/model/WindowProbe.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "settings/ChangeMasterPasswordSheet.h"
#include "settings/SettingsView.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include "support/AsyncTest.h"
#include "support/FakeWindowProbe.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace pellum;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 10'000;
const QString kFirst = QStringLiteral("doğru at pil zımba 42");
const QString kSecond = QStringLiteral("yeni ana parola 2026");

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

using bench::StallMeter;

// An open 10 000-item device-only vault in a model with the real derivation.
struct Setup {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<LocalStore> store;
    platform::InMemoryUserDefaults defaults;
    platform::InMemorySecureStore keychain;
    test::FakeWindowProbe probe;
    std::unique_ptr<AppModel> model;
    QString password = kFirst;
    UIState ui;
    QWidget window;

    Setup()
        : path(dir.path() + QStringLiteral("/Pellum/vault.json"))
    {
        bench::writeLocalVault(path, kItems, kFirst, 600);
        store = std::make_unique<LocalStore>(path);
        model = std::make_unique<AppModel>(*store, AppConfig {},
            test::modelEnvironment(
                { .defaults = defaults, .keychain = keychain, .folder = dir.path(), .windowProbe = &probe }));
        test::awaitTask(model->unlock(kFirst));
        window.resize(520, 620);
        window.show();
    }
};

// Made on first use and let go before the application object, whose
// widgets and event loop it uses.
std::unique_ptr<Setup> &setupHolder()
{
    static std::unique_ptr<Setup> s;
    return s;
}

Setup &setup()
{
    std::unique_ptr<Setup> &s = setupHolder();
    if (!s)
        s = std::make_unique<Setup>();
    return *s;
}

struct ChangeRun {
    double ms = -1;
    double stallMs = -1;
};

// One change through the sheet, from the press of its button to onDone.
ChangeRun changeThroughSheet()
{
    Setup &s = setup();
    if (!s.model->vault())
        return {};
    const QString next = s.password == kFirst ? kSecond : kFirst;
    bool done = false;
    auto *sheet = new ChangeMasterPasswordSheet(
        *s.model, [&done] { done = true; }, &s.window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    sheet->currentField()->setText(s.password);
    sheet->newField()->setText(next);
    sheet->confirmField()->setText(next);
    sheet->acknowledgement()->setChecked(true);
    QApplication::processEvents();

    StallMeter meter;
    meter.start();
    const Clock::time_point start = Clock::now();
    sheet->submit();
    const bool finished = test::waitUntil([&] { return done; }, std::chrono::seconds(60));
    const Clock::time_point end = Clock::now();
    ChangeRun run;
    run.stallMs = meter.stop();
    if (!finished)
        return {};
    s.password = next;
    run.ms = msBetween(start, end);
    return run;
}

// The form made and drawn once on the open vault; the whole of it is a
// stall of the event loop.
double openForm()
{
    Setup &s = setup();
    StallMeter meter;
    meter.start();
    QApplication::processEvents();
    auto view = std::make_unique<SettingsView>(*s.model, s.ui, SettingsEnvironment {}, &s.window);
    view->resize(520, 620);
    view->show();
    QApplication::processEvents();
    view->grab();
    QApplication::processEvents();
    view.reset();
    return meter.stop();
}

double bareDerivationsMs()
{
    const auto start = Clock::now();
    const DerivedKeys current = deriveKeys(QStringLiteral("local"), std::nullopt, kFirst);
    const DerivedKeys next = deriveKeys(QStringLiteral("local"), std::nullopt, kSecond);
    benchmark::DoNotOptimize(current.kek.data());
    benchmark::DoNotOptimize(next.kek.data());
    return msBetween(start, Clock::now());
}

void BM_ChangeThroughSheet(benchmark::State &state)
{
    for (auto _ : state) {
        if (changeThroughSheet().ms < 0)
            state.SkipWithError("change did not finish");
    }
}
BENCHMARK(BM_ChangeThroughSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TwoBareKDF(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareDerivationsMs());
}
BENCHMARK(BM_TwoBareKDF)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenForm10k(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(openForm());
}
BENCHMARK(BM_OpenForm10k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setup();
    if (!setup().model->vault()) {
        bench::fail("the vault did not open");
        setupHolder().reset();
        return bench::finish();
    }
    bench::runAll(argc, argv);

    double changeStall = 0;
    double formStall = 0;
    // The two derivations run side by side on the derivation pool: ours as
    // shipped and on one processor, against the two one after the other.
    const bench::Threaded run = bench::interleaveThreaded(
        "change-password", 7,
        [&] {
            const ChangeRun one = changeThroughSheet();
            if (one.ms < 0)
                return -1.0;
            if (!bench::OneProcessor::active())
                changeStall = std::max(changeStall, one.stallMs);
            return one.ms;
        },
        [] { return bareDerivationsMs(); });
    for (int i = 0; i < 5; ++i)
        formStall = std::max(formStall, openForm());
    bench::printMs("change-password", run.shipped.ours);
    bench::printMs("change-password-two-bare-kdf", run.shipped.baseline);
    bench::printThreaded("change-password", run);
    bench::printMs("settings-gui-stall", std::max(changeStall, formStall));
    bench::printMs("settings-gui-stall-change", changeStall);
    bench::printMs("settings-gui-stall-form", formStall);
    setupHolder().reset();
    return bench::finish();
}
