/*
 * Renders the command palette over a plain window and saves one picture for each entry of a table
 * of appearance, query and file name. The notes and the password entry are sealed into a local
 * store under a fixed key, and a vault with a fixed clock reads them from there. Each round builds
 * its own window and palette, shows it through the shared UIState, types the query, waits for the
 * note search and grabs the window. Store, vault, host and state are declared before the loop
 * because the palettes work on them.
 */
#pragma once

// The command palette's screenshots for the main-window shots program: the
// palette with a query over a window, in the light and the dark appearance
// (palette-query.png, palette-query-dark.png), and with an empty query
// (palette-empty.png). Header only: ShotsMain.cpp calls
// renderPaletteShots(dir) and counts the failures it returns.

#include "app/model/UIState.h"
#include "app/ui/AppTheme.h"
#include "app/ui/StyledButton.h"
#include "mainwindow/CommandPalette.h"
#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/CommandPaletteHost.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "vault/ISODate.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/StoredItem.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>

#include <memory>

namespace pellum::shots {

// Answers the palette's questions with fixed values and ignores the operations, since the pictures
// run no command.
class PaletteShotHost final : public CommandPaletteHost {
public:
    // Not owned; it has to be set before a palette uses the host and must stay valid as long as
    // that palette lives.
    Vault *open = nullptr;
    Vault *vault() const override { return open; }
    // The gate counts as open, so password entries can be listed beside the notes.
    bool passwordsOpen() const override { return true; }
    void requestAuthentication(const QString &, UIState &, std::function<void()>) override { }
    bool isServerAccount() const override { return true; }
    void lock() override { }
    void startSync() override { }
    // The pictures show a build without the subsystems' sheets.
    bool sheetAvailable(FeatureSheets::Sheet) const override { return false; }
    void setThemePreference(ThemePreference) override { }
};

inline int renderPaletteShots(const QString &dir)
{
    // The key bytes run from 3 to 34. They need only be the same for sealing and for the vault
    // below.
    SymmetricKey key(32);
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(3 + i);
    LocalStore store(std::nullopt);
    // A fixed day, also used as the vault's clock, keeps times in the pictures independent of when
    // the program runs.
    const Date day = *parseISODate(QStringLiteral("2024-05-14T09:30:00.000Z"));
    int n = 0;
    const auto addNote = [&](const QString &title, const QString &body, const QString &notebook, bool pinned) {
        NotePayload p;
        p.title = title;
        p.body = body;
        p.notebook = notebook;
        p.pinned = pinned;
        // n is read here before the next line increments it: the first note gets the day itself,
        // the second one hour earlier, the third two hours earlier.
        p.createdAt = p.modifiedAt = day.addingSeconds(-3600.0 * n);
        // The number is padded to twelve digits, so the first id ends in 000000000001.
        const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(++n, 12, 10, QLatin1Char('0'));
        // Id and kind go into the associated data of the sealing, so the stored item has to carry
        // the same two values for the payload to open again.
        store.upsert({ id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)), false, 1, false });
    };
    addNote(QStringLiteral("Haftalık toplantı notları"),
        QStringLiteral("Pazartesi toplantısında bütçe ve sunum konuşuldu. Not: müşteri geri bildirimi bekleniyor."),
        QStringLiteral("İş"), true);
    addNote(QStringLiteral("Alışveriş listesi"), QStringLiteral("- [ ] süt\n- [ ] ekmek\n- [x] not defteri"),
        QStringLiteral("Kişisel"), false);
    addNote(QString(), QStringLiteral("Başlığı olmayan kısa bir not."), QString(), false);
    addNote(QStringLiteral("Okuma listesi"), QStringLiteral("Kitaplar ve makaleler"), QStringLiteral("Okuma"), false);
    PasswordPayload entry;
    entry.title = QStringLiteral("Not uygulaması");
    entry.username = QStringLiteral("ayse@example.com");
    entry.url = QStringLiteral("https://notlar.example.com");
    entry.password = QStringLiteral("gösterilmez");
    entry.createdAt = entry.modifiedAt = day;
    // The notes take the numbers 1 to 4, so 100 cannot collide with them.
    const QString pid = QStringLiteral("00000000-0000-4000-8000-000000000100");
    store.upsert(
        { pid, kinds::password, sealBytes(entry.encode(), key, itemAssociatedData(pid, kinds::password)), false, 1, false });

    Vault vault(store, key, [day] { return day; });
    PaletteShotHost host;
    host.open = &vault;
    UIState ui;
    int failures = 0;
    const struct {
        Appearance appearance;
        const char *query;
        const char *name;
    } shots[] = {
        { Appearance::light, "not", "palette-query.png" },
        { Appearance::dark, "not", "palette-query-dark.png" },
        { Appearance::light, "", "palette-empty.png" },
    };
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The application palette is global; it is kept here and put back after the loop.
    const QPalette original = QApplication::palette();
    for (const auto &shot : shots) {
        QApplication::setPalette(qtPalette(shot.appearance));
        QWidget window;
        setForcedAppearance(&window, shot.appearance);
        QPalette qp = window.palette();
        qp.setColor(QPalette::Window, Palette::of(shot.appearance).panel);
        window.setPalette(qp);
        window.setAutoFillBackground(true);
        window.resize(1200, 820);
        // The window is the parent and deletes the palette at the end of the round.
        auto *palette = new CommandPalette(ui, host, &window);
        window.show();
        ui.setShowPalette(true);
        // The query is set after showing because a showing starts with an empty field.
        MainWindowTestAccess::searchField(palette)->setText(QString::fromUtf8(shot.query));
        // The query's notes are searched on the job pool.
        QElapsedTimer searching;
        // Processing events lets the search's result arrive. After ten seconds the loop gives up
        // and the picture is taken as it stands, which is not counted as a failure.
        searching.start();
        while (MainWindowTestAccess::controller(palette).searchingNotes() && !searching.hasExpired(10'000))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        // A picture that cannot be written adds one to the result, and the remaining ones are
        // still made.
        if (!window.grab().save(QDir(dir).filePath(QString::fromLatin1(shot.name))))
            ++failures;
        ui.setShowPalette(false);
    }
    QApplication::setPalette(original);
    return failures;
}

} // namespace pellum::shots
