// The password list over a vault of 10 000 entries, drawn offscreen:
// - one entry edited until the list has applied the new rows and painted
//   them (absolute time);
// - one page of scrolling with its repaint, beside a QListWidget holding
//   the same 10 000 titles in the same order, scrolled the same way in the
//   same run (interleaved rounds, ratio of medians);
// - over 5 000 entries, a click on "Sitelere göre" in the flat list until the
//   grouped list is painted;
// - a 5 000-row CSV import into an empty vault file on disk: the longest
//   stall of the event loop meanwhile.

#include "BenchSupport.h"
#include "QtBenchSupport.h"

#include "support/AsyncTest.h"

#include "access/PasswordGateContext.h"
#include "app/model/PasswordGate.h"
#include "app/model/PasswordGateBiometrics.h"
#include "app/model/UIState.h"
#include "app/ui/AppLook.h"
#include "app/ui/SegmentedControl.h"
#include "passwordio/PasswordImporter.h"
#include "passwords/PassedGateFakes.h"
#include "passwords/PasswordCSVImport.h"
#include "passwords/PasswordListBody.h"
#include "passwords/PasswordListState.h"
#include "passwords/PasswordViewHost.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QFile>

#include <random>

using namespace pellum;

namespace {

constexpr int kEntries = 10'000;

SymmetricKey benchKey()
{
    SymmetricKey key(32);
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(9 + 5 * i);
    return key;
}

// `count` entries on about 1 500 sites, Turkish titles, a few to review.
std::vector<QString> fill(Vault &vault, int count = kEntries)
{
    const char *titles[] = { "Çiçekçi", "İş Bankası", "ılık su", "Şehir Hatları", "Öğrenci İşleri", "Ücret", "Gazete",
        "Ağ Yöneticisi", "Kütüphane", "Ödeme" };
    const char *suffixes[] = { "com", "com.tr", "net", "org", "gen.tr", "co.uk", "de", "io" };
    std::mt19937 random(11);
    std::vector<QString> ids;
    ids.reserve(static_cast<std::size_t>(count));
    const Date when = Date::fromSecondsSince1970(1'690'000'000.0);
    for (int i = 0; i < count; ++i) {
        PasswordPayload p;
        p.title = QString::fromUtf8(titles[random() % std::size(titles)]) + u' ' + QString::number(i);
        p.username = QStringLiteral("kullanici%1@example.org").arg(random() % 80);
        p.password = QStringLiteral("Gz7!kQ2#pL%1").arg(i);
        if (random() % 10 < 8)
            p.url = QStringLiteral("https://site%1.%2/giris")
                        .arg(random() % 1500)
                        .arg(QString::fromLatin1(suffixes[random() % std::size(suffixes)]));
        p.needsReview = random() % 25 == 0;
        p.createdAt = p.modifiedAt = when;
        ids.push_back(vault.addPassword(p).id);
    }
    return ids;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The list's column as the main window gives it: 380 × 700 points.
struct Column {
    QWidget window;
    PasswordListBody *body = nullptr;

    Column(test::QuietPasswordHost &host, UIState &ui, PasswordListState &state)
    {
        window.resize(380, 700);
        auto *layout = new QVBoxLayout(&window);
        body = new PasswordListBody(host, ui, state, &window);
        layout->addWidget(body, 1);
        window.show();
        settle();
    }
};

// Scrolls down one page (back to the top at the end) and repaints.
void scrollPage(QAbstractItemView *view)
{
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
    view->viewport()->repaint();
}

// A 5 000-row password CSV (the columns of a browser's export) imported as
// a new user does: into an empty vault file on disk, with the password list
// on screen, through the application's import (read and parsed off the GUI
// thread, planned and written on it). The longest stall of the event loop
// from the start of the import until the list has taken the rows in, and
// the whole import's time; rounds on fresh vaults, the stall the longest.
void csvImportFigure(PasswordGateContext &gateContext, UIState &ui)
{
    constexpr int kRows = 5000;
    const auto dir = bench::temporaryDir(bench::Medium::disk);
    if (!dir)
        return;
    QByteArray csv = "name,url,username,password,note\r\n";
    for (int i = 0; i < kRows; ++i) {
        const QByteArray n = QByteArray::number(i);
        csv += "Site " + n + ",https://www.site" + n + ".com.tr/giris,kullanici" + n + "@example.org,Gz7!kQ2#pL" + n
            + "," + (i % 10 == 0 ? "\"İlk satır\nikinci satır\"" : "") + "\r\n";
    }
    const QString path = dir->filePath(QStringLiteral("parolalar.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size()) {
            bench::fail("csv-import-5000-gui-stall: cannot write the CSV file");
            return;
        }
    }
    double stall = 0;
    std::vector<double> times;
    for (int round = 0; round < 3; ++round) {
        LocalStore store(dir->filePath(QStringLiteral("kasa-%1/vault.json").arg(round)));
        store.file.account = AccountInfo::localVault();
        Vault vault(store, benchKey(), [] { return Date::fromSecondsSince1970(1'700'000'000.0); });
        test::QuietPasswordHost host(vault, gateContext, Date::fromSecondsSince1970(1'700'000'000.0));
        PasswordListState state;
        Column column(host, ui, state);
        bench::StallMeter meter;
        meter.start();
        const double ms = bench::wallMs([&] {
            try {
                test::awaitTask(importPasswordCSVFile(host, ui, csvFileReader(), path));
                // An import that took nothing in fails here, not after the
                // list's long wait below.
                if (vault.passwords().size() != static_cast<std::size_t>(kRows))
                    throw std::runtime_error("the import did not reach the vault");
                // The list may key the new entries on the thread pool.
                if (!bench::spinUntil([&] { return column.body->model()->rowCount() == kRows; }))
                    throw std::runtime_error("the list did not take the imported entries in");
            } catch (const std::exception &e) {
                bench::fail(std::string("csv-import-5000-gui-stall: ") + e.what());
                return false;
            }
            settle();
            column.body->listView()->viewport()->repaint();
            return true;
        });
        stall = std::max(stall, meter.stop());
        if (ms < 0)
            return;
        if (vault.passwords().size() != static_cast<std::size_t>(kRows)) {
            bench::fail("csv-import-5000-gui-stall: the vault holds " + std::to_string(vault.passwords().size())
                + " entries after the import");
            return;
        }
        times.push_back(ms);
    }
    bench::printMs("csv-import-5000", bench::median(times));
    bench::printMs("csv-import-5000-gui-stall", stall);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::InMemoryUserDefaults themeDefaults;
    const std::unique_ptr<AppTheme> theme = startInterface(themeDefaults, false);

    LocalStore store { std::nullopt };
    Vault vault(store, benchKey(), [] { return Date::fromSecondsSince1970(1'700'000'000.0); });
    const std::vector<QString> ids = fill(vault);
    platform::InMemorySecureStore secrets;
    PasswordGate gate([] { return QDateTime::currentDateTimeUtc(); }, secrets, PlatformGateBiometrics::shared());
    test::PassedGateContext gateContext(gate);
    test::QuietPasswordHost host(vault, gateContext, Date::fromSecondsSince1970(1'700'000'000.0));
    UIState ui;

    // One edited entry: its title changes, the vault tells the list, the
    // list rebuilds and applies its rows, and the viewport is painted.
    {
        PasswordListState state;
        Column column(host, ui, state);
        PasswordListView *list = column.body->listView();
        if (column.body->model()->rowCount() == 0)
            bench::fail("password-list-refresh-10k: the list shows no rows");
        std::vector<double> times;
        for (int round = 0; round < 41; ++round) {
            const QString &id = ids[static_cast<std::size_t>(round * 7919) % ids.size()];
            const QString title = QStringLiteral("Düzenlendi %1").arg(round);
            times.push_back(bench::wallMs([&] {
                vault.updatePassword(id, [&](PasswordPayload &p) { p.title = title; });
                settle();
                list->viewport()->repaint();
                return true;
            }));
            const std::optional<PasswordEntry> changed = vault.password(id);
            if (!changed || changed->payload.title != title) {
                bench::fail("password-list-refresh-10k: the edit did not reach the vault");
                break;
            }
        }
        times.erase(times.begin()); // the first edit warms the caches
        bench::printMs("password-list-refresh-10k", bench::median(times));
    }

    // One page of scrolling over the flat list of every title.
    {
        PasswordListState state;
        Column column(host, ui, state);
        column.body->setBySite(false);
        settle();
        PasswordListView *list = column.body->listView();
        PasswordListModel *model = column.body->model();
        if (model->rowCount() != kEntries)
            bench::fail("password-list-scroll-10k: the flat list does not hold every entry");

        QListWidget plain;
        plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain.setFrameShape(QFrame::NoFrame);
        for (int row = 0; row < model->rowCount(); ++row)
            plain.addItem(model->data(model->index(row), Qt::DisplayRole).toString());
        plain.resize(list->size());
        plain.show();
        settle();

        const auto run = bench::interleaveCalls(
            "password-list-scroll-10k", 15, 20, [&] { scrollPage(list); }, [&] { scrollPage(&plain); });
        bench::printMs("password-list-scroll-10k", run.ours);
        bench::printMs("password-list-scroll-10k-qlistwidget", run.baseline);
        bench::printRatio("password-list-scroll-10k", run);
    }

    // A click on "Sitelere göre" in the flat list of 5 000 entries, to the
    // grouped list painted.
    {
        LocalStore smallStore { std::nullopt };
        Vault small(smallStore, benchKey(), [] { return Date::fromSecondsSince1970(1'700'000'000.0); });
        fill(small, 5000);
        test::QuietPasswordHost smallHost(small, gateContext, Date::fromSecondsSince1970(1'700'000'000.0));
        PasswordListState state;
        Column column(smallHost, ui, state);
        PasswordListView *list = column.body->listView();
        std::vector<double> times;
        for (int round = 0; round < 9; ++round) {
            column.body->flatButton()->click();
            settle();
            if (column.body->model()->rowCount() != 5000) {
                bench::fail("password-groups-5000-switch: the flat list does not hold every entry");
                break;
            }
            times.push_back(bench::wallMs([&] {
                column.body->bySiteButton()->click();
                settle();
                list->viewport()->repaint();
                return true;
            }));
            if (!column.body->bySite() || column.body->model()->rowCount() <= 0) {
                bench::fail("password-groups-5000-switch: the list did not switch to its site groups");
                break;
            }
        }
        bench::printMs("password-groups-5000-switch", bench::median(times));
    }

    csvImportFigure(gateContext, ui);
    return bench::finish();
}
