// One keystroke in the command palette over 10 000 notes and 2 000 password
// entries (the query grows by a letter, so every keystroke runs the three
// searches and rebuilds the rows); an absolute time, as no other program
// does this same work.

#include "BenchSupport.h"

#include "app/model/UIState.h"
#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/CommandPaletteHost.h"
#include "vault/ISODate.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/StoredItem.h"
#include "vault/Vault.h"

#include <QApplication>

#include <memory>

namespace {

using namespace pellum;

// Stands in for the application around the palette with fixed answers: passwords open, a server
// account, no sheets, and actions that do nothing. requestAuthentication drops its callback, so
// work handed to it never runs here.
class BenchHost final : public CommandPaletteHost {
public:
    // Not owned. Null until Fixture has built the vault, and set before the controller is created.
    Vault *open = nullptr;
    Vault *vault() const override { return open; }
    bool passwordsOpen() const override { return true; }
    void requestAuthentication(const QString &, UIState &, std::function<void()>) override { }
    bool isServerAccount() const override { return true; }
    void lock() override { }
    void startSync() override { }
    // The table of a build without the subsystems' sheets.
    bool sheetAvailable(FeatureSheets::Sheet) const override { return false; }
    void setThemePreference(ThemePreference) override { }
};

SymmetricKey benchKey()
{
    // Fixed bytes 11 to 42, so every run seals under the same key.
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(11 + i);
    return k;
}

QString itemID(int n)
{
    // Pads the number to 12 decimal digits: 20005 ends the id as 000000020005.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Members are destroyed in reverse order, so the palette goes before the ui and host it was given,
// and the vault before its store. Keep the declarations in this order.
struct Fixture {
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    BenchHost host;
    UIState ui;
    std::unique_ptr<CommandPaletteController> palette;

    Fixture()
    {
        store = std::make_unique<LocalStore>(std::nullopt);
        const SymmetricKey key = benchKey();
        // The titles spell toplantı with a dotless ı while the typed query has a plain i, so the
        // longer queries match them only through folding.
        const QStringList words = { QStringLiteral("toplantı"), QStringLiteral("alışveriş"), QStringLiteral("proje"),
            QStringLiteral("Çarşamba"), QStringLiteral("bütçe"), QStringLiteral("kitap"), QStringLiteral("öğle"),
            QStringLiteral("rapor"), QStringLiteral("İstanbul"), QStringLiteral("sunum"), QStringLiteral("müşteri"),
            QStringLiteral("fatura") };
        const Date base = *parseISODate(QStringLiteral("2024-01-01T10:00:00.000Z"));
        for (int i = 0; i < 10000; ++i) {
            NotePayload p;
            p.title = words.at(i % words.size()) + QStringLiteral(" notu %1").arg(i);
            QString body;
            // Stepping by 3 through 12 words visits just four of them, 15 times each: note 0
            // repeats words 0, 3, 6 and 9.
            for (int w = 0; w < 60; ++w)
                body += words.at((i * 7 + w * 3) % words.size()) + QLatin1Char(' ');
            p.body = QStringLiteral("# Başlık\n\n- [ ] ") + body + QStringLiteral("\n\nSon satır %1.").arg(i);
            p.tags = { words.at((i * 5) % words.size()) };
            p.pinned = i % 97 == 0;
            // One minute apart, so no two notes share a date.
            p.createdAt = p.modifiedAt = base.addingSeconds(i * 60.0);
            const QString id = itemID(i);
            // The id and kind are bound into the sealed bytes, so opening needs the same pair that
            // the item is stored under.
            store->upsert({ id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)), false, 1,
                false });
        }
        for (int i = 0; i < 2000; ++i) {
            PasswordPayload p;
            p.title = words.at(i % words.size()) + QStringLiteral(" hesabı %1").arg(i);
            p.username = QStringLiteral("kullanici%1@example.com").arg(i);
            p.url = QStringLiteral("https://site%1.example.com/giris").arg(i);
            p.password = QStringLiteral("parola-%1").arg(i);
            p.createdAt = p.modifiedAt = base;
            // Starts above the notes' 0 to 9999, so no password entry replaces a note.
            const QString id = itemID(20000 + i);
            store->upsert({ id, kinds::password, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::password)),
                false, 1, false });
        }
        // Takes the key the items were sealed with, once the store is full.
        vault = std::make_unique<Vault>(*store, key);
        host.open = vault.get();
        palette = std::make_unique<CommandPaletteController>(ui, host);
        ui.setShowPalette(true); // folds the vault's texts once
    }
};

Fixture &fixture()
{
    // Built on the first call, which main makes once QApplication exists; later calls return the
    // same object.
    static Fixture f;
    return f;
}

const QStringList kTyping = { QStringLiteral("t"), QStringLiteral("to"), QStringLiteral("top"),
    QStringLiteral("topl"), QStringLiteral("topla"), QStringLiteral("toplan"), QStringLiteral("toplant"),
    QStringLiteral("toplanti"), QStringLiteral("toplanti 9"), QStringLiteral("toplanti 99") };

void BM_PaletteKeystroke(benchmark::State &state)
{
    Fixture &f = fixture();
    std::size_t k = 0;
    for (auto _ : state) {
        // Wraps after the tenth query, from "toplanti 99" back to "t", so two calls in a row never
        // pass the same text.
        f.palette->setQuery(kTyping.at(static_cast<qsizetype>(k++ % kTyping.size())));
        benchmark::DoNotOptimize(f.palette->rows().size());
    }
}

BENCHMARK(BM_PaletteKeystroke)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    fixture();
    auto results = pellum::bench::runAll(argc, argv);
    // MinTime(1.0) adds the suffix to the benchmark's name; change both together.
    pellum::bench::printMs("palette-keystroke-10k", results["BM_PaletteKeystroke/min_time:1.000"]);
    return pellum::bench::finish();
}
