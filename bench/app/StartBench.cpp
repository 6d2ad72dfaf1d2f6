// The two waits of every session, through the application's own start-up
// objects and real widgets (offscreen), on a device vault of 10 000 items:
//   ms start-to-lock-screen        a new process (this program started
//                                  again) to the first painted lock screen:
//                                  the start-up objects, the theme, the
//                                  main window, the vault file loaded
//   ms unlock-to-first-search-10k  Return in the lock screen's password
//                                  field to the first painted result of a
//                                  search typed as soon as the note list is
//                                  there, beside the bare key derivation
//                                  (PBKDF2, 600 000 rounds) in the same run
#include "AppSessionFixture.h"
#include "BenchSupport.h"
#include "LocalVaultFixture.h"
#include "QtBenchSupport.h"

#include "access/LockScreenController.h"
#include "access/LockScreenView.h"
#include "mainwindow/NoteListColumn.h"
#include "notes/NoteListCard.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include <chrono>
#include <memory>

using namespace pellum;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 10'000;
const QString kPassword = QStringLiteral("doğru at pil zımba 42");
const QString kQuery = QStringLiteral("müşteri görüşme");

// The child of start-to-lock-screen: prints the monotonic clock (in
// nanoseconds) once the lock screen has painted, and ends.
int startChild(int argc, char **argv, const QString &vaultFile)
{
    QApplication application(argc, argv);
    bench::PaintWatch<LockScreenView> watch;
    application.installEventFilter(&watch);
    bench::AppSession session(vaultFile);
    // The paint has finished when the event loop comes round again.
    if (!bench::spinUntil([&] { return watch.painted; }, 60'000))
        return 1;
    const auto now = Clock::now().time_since_epoch();
    std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
    // Nothing of the ending is measured: no tear-down either, but for the
    // work folder.
    session.rig.work.remove();
    std::_Exit(0);
}

double startToLockScreen(const std::string &self, const QString &vaultFile)
{
    std::string out;
    const auto start = Clock::now();
    if (bench::timeCommand("'" + self + "' --start-child '" + QFile::encodeName(vaultFile).toStdString() + "'", &out)
        < 0) {
        bench::fail("start-to-lock-screen: the started program never painted its lock screen");
        return -1;
    }
    const long long painted = std::atoll(out.c_str());
    const long long started = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    return painted > started ? static_cast<double>(painted - started) / 1e6 : -1.0;
}

// One session from the lock screen: the password typed, Return timed to the
// first painted search result.
double unlockToFirstSearch(const QString &vaultFile)
{
    bench::AppSession session(vaultFile);
    const auto lock = [&] { return session.window->findChild<LockScreenView *>(); };
    if (!bench::spinUntil([&] { return lock() && lock()->isVisible(); }, 60'000)) {
        bench::fail("unlock-to-first-search-10k: no lock screen");
        return -1;
    }
    QLineEdit *field = lock()->passwordField();
    field->setFocus();
    // Typed key by key, as the field hands what is typed to the lock screen.
    bench::typeText(field, kPassword);
    QApplication::processEvents();
    if (lock()->controller().password() != kPassword) {
        bench::fail("unlock-to-first-search-10k: the lock screen did not take the typed password");
        return -1;
    }

    bench::PaintWatch<NoteListCardView> watch;
    QPointer<NoteListColumn> column;
    const auto start = Clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(field, &release);
    // The search goes in as soon as the note list is on screen.
    if (!bench::spinUntil(
            [&] {
                column = session.window->findChild<NoteListColumn *>();
                return session.app->app().vault() && column && column->isVisible();
            },
            60'000)) {
        bench::fail("unlock-to-first-search-10k: the note list never came");
        return -1;
    }
    qApp->installEventFilter(&watch);
    column->setSearch(kQuery);
    const bool shown = bench::spinUntil(
        [&] { return watch.painted && column->cards()->model() && column->cards()->model()->rowCount() > 0; }, 60'000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    qApp->removeEventFilter(&watch);
    if (!shown) {
        bench::fail("unlock-to-first-search-10k: no search result was painted");
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--start-child")
        return startChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    QApplication application(argc, argv);
    const auto dir = bench::temporaryDir(bench::Medium::disk);
    if (!dir)
        return bench::finish();
    const QString vaultFile = dir->filePath(QStringLiteral("Pellum/vault.json"));
    bench::writeLocalVault(vaultFile, kItems, kPassword, 600);

    const std::string self = QFile::encodeName(QApplication::applicationFilePath()).toStdString();
    std::vector<double> starts;
    for (int round = 0; round < 7; ++round) {
        const double ms = startToLockScreen(self, vaultFile);
        if (ms < 0)
            break;
        starts.push_back(ms);
    }
    bench::printMs("start-to-lock-screen", starts.size() == 7 ? bench::median(starts) : -1.0);

    // Themed widgets in this process too, as in the child.
    const auto search = bench::interleave(
        "unlock-to-first-search-10k", 5, [&] { return unlockToFirstSearch(vaultFile); },
        [] { return bench::bareDerivationMs(kPassword); });
    bench::printMs("unlock-to-first-search-10k", search.ours);
    bench::printMs("unlock-to-first-search-10k-bare-kdf", search.baseline);
    return bench::finish();
}
