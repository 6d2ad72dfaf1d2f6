// Renders the main window over a filled vault to PNG files, in the light and
// the dark appearance, at the default and at the minimum window size, the
// trash, focus mode and the palette open, then the palette's own shots:
//   pellum-shots-mainwindow DIR
// The fonts, the style and the theme are installed by the application's own
// start-up.
#include "CommandPaletteShots.h"

#include "app/ui/AppLook.h"

#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"
#include "app/model/UIState.h"
#include "app/ui/StyledButton.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/SidebarWidgets.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/Shots.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

using namespace pellum;

namespace {

// The bytes run 11, 14, 17 up to 104 (11 + 3 * 31), so the key is the same on every run. fill()
// seals with it and openVault() has to get the same value, or the sealed items cannot be read.
SymmetricKey shotKey()
{
    SymmetricKey key(32);
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(11 + 3 * i);
    return key;
}

// One row of the sample table in fill(). The char pointers hold UTF-8 and pass through
// QString::fromUtf8, because the texts contain Turkish letters. An empty literal simply becomes an
// empty title or notebook.
struct ShotNote {
    const char *title;
    const char *body;
    const char *notebook;
    QStringList tags;
    bool pinned;
    // Age counted back from the time given to fill(), fractions allowed: 0.5 dates the note 1800
    // seconds before it.
    double hoursAgo;
};

// Seals each sample and puts it straight into the store, with no vault involved. main() calls it
// before the model is built, so the model starts on a filled store.
void fill(LocalStore &store, const SymmetricKey &key, Date now)
{
    const std::vector<ShotNote> notes = {
        { "Haftalık plan", "- [x] Sunumu hazırla\n- [ ] Bütçeyi gönder\n- [ ] Müşteriyi ara", "İş",
            { QStringLiteral("plan"), QStringLiteral("ekip") }, true, 0.5 },
        { "Toplantı notları", "Yeni sürüm için tarih **cuma**. Tasarım ekibi ekranları paylaşacak.", "İş",
            { QStringLiteral("ekip") }, false, 2 },
        { "Kitap listesi", "Sefiller, Tutunamayanlar, Kürk Mantolu Madonna", "Okuma", { QStringLiteral("kitap") },
            false, 26 },
        { "Alışveriş", "- [ ] Çay\n- [ ] Süt\n- [x] Ekmek", "Kişisel", { QStringLiteral("ev") }, false, 5 },
        { "Uygulama fikri", "Sesli notları yazıya döken küçük bir araç.", "Fikirler", { QStringLiteral("plan") },
            false, 50 },
        { "Tatil", "Ağustosta Ege kıyıları; otel ve feribot bileti.", "Kişisel", {}, false, 80 },
        { "", "Başlıksız bir not da listede görünür.", "", {}, false, 120 },
    };
    int n = 0;
    for (const ShotNote &s : notes) {
        NotePayload p;
        p.title = QString::fromUtf8(s.title);
        p.body = QString::fromUtf8(s.body);
        p.notebook = QString::fromUtf8(s.notebook);
        p.tags = s.tags;
        p.pinned = s.pinned;
        p.createdAt = p.modifiedAt = now.addingSeconds(-3600.0 * s.hoursAgo);
        // The counter is padded to twelve digits, so the first id ends in 000000000001. The
        // password loop goes on with the same n, from 8 after the seven notes, which keeps the ids
        // distinct across both kinds.
        const QString id = QStringLiteral("b0000000-0000-4000-8000-%1").arg(++n, 12, 10, QLatin1Char('0'));
        // The associated data ties the sealed bytes to this id and kind. Both must equal the id
        // and kind stored beside them, otherwise opening the item fails.
        store.upsert(StoredItem { id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)), false, 0,
            false });
    }
    const char *sites[][2] = { { "Posta", "https://posta.example.com" }, { "Banka", "https://banka.example.com" } };
    for (const auto &site : sites) {
        PasswordPayload p;
        p.title = QString::fromUtf8(site[0]);
        p.url = QString::fromUtf8(site[1]);
        p.username = QStringLiteral("ayse");
        p.password = QStringLiteral("örnek-parola");
        // Just one of the two entries asks for review, so the passwords picture has a marked and
        // an unmarked row.
        p.needsReview = p.title == QStringLiteral("Banka");
        p.createdAt = p.modifiedAt = now;
        const QString id = QStringLiteral("b0000000-0000-4000-8000-%1").arg(++n, 12, 10, QLatin1Char('0'));
        store.upsert(StoredItem { id, kinds::password,
            sealBytes(p.encode(), key, itemAssociatedData(id, kinds::password)), false, 0, false });
    }
}

// Settles the widget before the picture: events run for at least 250 ms, then pending deletions,
// then a direct repaint. Returns whether the file was written; the callers count a false as one
// failure.
bool save(QWidget &w, const QString &dir, const QString &name)
{
    // Lets the overlays' fades run out.
    QElapsedTimer t;
    t.start();
    // Loops on a clock because a single processEvents() call returns once no event is waiting,
    // which can be well before a timed fade ends. The 20 limits each round, in milliseconds.
    while (t.elapsed() < 250)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Objects given to deleteLater() can stay pending here, since no exec() loop is running.
    // Asking for this event type by name deletes them before the picture is taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    w.repaint();
    return test::writeShot(w, dir + QLatin1Char('/') + name);
}

} // namespace

int main(int argc, char **argv)
{
    test::ShotsProgram program(argc, argv);
    if (program.dir().isEmpty())
        return program.usage();
    const QString &dir = program.dir();
    // Counts pictures that could not be written. A failure does not end the run, so the remaining
    // files are still produced.
    int failures = 0;
    {
        // These locals are destroyed in reverse order: the window first, then ui and model, then
        // the stores, and the temporary folder last. Keep the order, as the window is built on
        // model and ui, and the model on the store.
        QTemporaryDir work;
        const SymmetricKey key = shotKey();
        LocalStore store(work.path() + QStringLiteral("/vault.json"));
        store.file.account = AccountInfo::localVault();
        const Date now = Date::now();
        fill(store, key, now);
        platform::InMemoryUserDefaults defaults;
        platform::InMemorySecureStore keychain;
        AppModel model(store, AppConfig {},
            test::modelEnvironment(
                { .defaults = defaults, .keychain = keychain, .folder = work.path(), .named = true }));
        model.openVault(key);
        model.vault()->saveCustomNotebooks({ QStringLiteral("Proje") });
        // The trash shows a note with a long first line, cut at its end.
        const Note old = model.vault()->createNote(QStringLiteral("Eski taslak"),
            QString::fromUtf8("Geçen yılın bütçe planı, gözden geçirilmiş hâliyle birlikte tüm ekip için ayrıntılı bir özet"),
            QStringLiteral("İş"));
        model.vault()->setDeleted(old.id, true);

        UIState ui;
        MainWindowView window(model, ui);
        window.resize(1440, 900);
        window.show();
        ui.setSelectedNoteID(model.vault()->notes().front().id);

        // Two sizes in two appearances with seven pictures each give 28 files, named like
        // main-1440x900-light.png.
        const std::vector<QSize> sizes = { QSize(1440, 900), QSize(960, 600) };
        const QString longNotebook = QStringLiteral("Müşteri görüşmeleri ve toplantı notları arşivi");
        model.vault()->saveCustomNotebooks({ QStringLiteral("Proje"), longNotebook });
        for (const ThemePreference preference : { ThemePreference::light, ThemePreference::dark }) {
            program.theme().setPreference(preference);
            const QString suffix = preference == ThemePreference::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
            for (const QSize size : sizes) {
                window.resize(size);
                const QString at = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
                const auto shot = [&](const QString &name) {
                    failures += save(window, dir, name + at + suffix + QStringLiteral(".png")) ? 0 : 1;
                };
                ui.setScope(NoteScope::all());
                ui.setSelectedNoteID(model.vault()->notes().front().id);
                shot(QStringLiteral("main"));
                ui.setEditingNoteID(model.vault()->notes().front().id);
                shot(QStringLiteral("main-editing"));
                // Each step takes back its own state before the next picture: editing here, focus
                // mode, palette and toast further down. A new shot has to do the same, or its
                // state carries over into the pictures after it and into the next size.
                ui.setEditingNoteID(std::nullopt);
                ui.setScope(NoteScope::trash());
                shot(QStringLiteral("main-trash"));
                ui.setScope(NoteScope::notebook(longNotebook));
                shot(QStringLiteral("main-notebook"));
                ui.setScope(NoteScope::all());
                ui.setSelectedNoteID(model.vault()->notes().front().id);
                ui.setFocusMode(true);
                shot(QStringLiteral("main-focus"));
                ui.setFocusMode(false);
                ui.setScope(NoteScope::passwords());
                shot(QStringLiteral("main-passwords"));
                ui.setScope(NoteScope::all());
                ui.showToast(QStringLiteral("Yeni not oluşturuldu."), 60);
                ui.setShowPalette(true);
                // The text is set only if a palette is found; the picture is taken either way.
                if (auto *palette = window.findChild<CommandPalette *>())
                    MainWindowTestAccess::searchField(palette)->setText(QStringLiteral("not"));
                shot(QStringLiteral("main-palette"));
                ui.setShowPalette(false);
                ui.setToast(std::nullopt);
                ui.setSelectedNoteID(model.vault()->notes().front().id);
            }
        }
    }
    // The sidebar's sync row while syncing, at the narrowest and the ideal
    // sidebar width: the status wraps instead of being cut.
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        QWidget holder;
        // The loop above leaves the theme preference at dark, so the light pass depends on the
        // appearance forced on the holder here.
        setForcedAppearance(&holder, appearance);
        holder.setAutoFillBackground(true);
        QPalette back = holder.palette();
        back.setColor(QPalette::Window, Palette::of(appearance).panel);
        holder.setPalette(back);
        holder.resize(224 + 24, 2 * 80);
        SyncRowLook look;
        look.symbol = QStringLiteral("cloud-up");
        look.text = QStringLiteral("Senkronize ediliyor…");
        int y = 12;
        // Each row has two owners, this vector and its parent widget. The vector is declared after
        // the holder and so is destroyed first; a deleted child leaves its parent's list, and the
        // holder has nothing left to delete twice.
        std::vector<std::unique_ptr<SyncRowWidget>> rows;
        for (const int width : { 196, 224 }) {
            auto row = std::make_unique<SyncRowWidget>(&holder);
            row->setGeometry(12, y, width, 52);
            row->setState(look, QStringLiteral("2 bekleyen · az önce"));
            // Reads the height back after setState() instead of assuming the 52 asked for, as a
            // widget's size limits can override setGeometry(). With 52 kept, y goes 12, 76, 140,
            // and 140 becomes the holder's final height.
            y += row->height() + 12;
            rows.push_back(std::move(row));
        }
        holder.resize(224 + 24, y);
        holder.show();
        QApplication::processEvents();
        const QString name = appearance == Appearance::dark ? QStringLiteral("sync-row-dark.png")
                                                             : QStringLiteral("sync-row-light.png");
        failures += save(holder, dir, name) ? 0 : 1;
    }
    failures += pellum::shots::renderPaletteShots(dir);
    // The count is reduced to 0 or 1 because many platforms keep only the low eight bits of an
    // exit status, where 256 failures would read as success.
    return failures == 0 ? 0 : 1;
}
