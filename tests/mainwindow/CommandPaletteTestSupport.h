/*
 * Gives the palette tests a host whose answers they set and whose calls they count, plus helpers
 * for ids, dates and notes. PaletteTest seeds the vault, opens it and then hands it to the host;
 * tests drive the palette through the shared UIState and read the counters afterwards.
 */
#pragma once

// A palette host over a real vault on a temporary folder, with a gate the
// test opens and closes and counters for the operations the commands start.

#include "app/model/GateRequest.h"
#include "app/model/UIState.h"
#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/CommandPaletteHost.h"
#include "support/AsyncTest.h"
#include "vault/VaultTestSupport.h"

#include <optional>
#include <vector>

namespace pellum::test {

// Fields are public so that a test can change an answer between two steps and the palette meets it
// at its next question.
class FakePaletteHost : public CommandPaletteHost {
public:
    Vault *openVault = nullptr;
    bool gateOpen = false;
    bool serverAccount = false;
    int locks = 0;
    int syncs = 0;
    int authenticationRequests = 0;
    std::vector<ThemePreference> themes;
    std::function<void()> onLock;

    Vault *vault() const override { return openVault; }
    bool passwordsOpen() const override { return gateOpen; }
    void requestAuthentication(const QString &reason, UIState &ui, std::function<void()> action) override
    {
        ++authenticationRequests;
        // Asking closes the gate and parks the action in the UIState. Nothing runs it here; a test
        // has to take the request and complete it.
        gateOpen = false;
        GateRequest request;
        request.reason = reason;
        request.action = std::move(action);
        ui.setGateRequest(std::move(request));
    }
    bool isServerAccount() const override { return serverAccount; }
    void lock() override
    {
        // Counted before the callback, so onLock already sees the new number.
        ++locks;
        if (onLock)
            onLock();
    }
    void startSync() override { ++syncs; }
    // Every sheet exists here, so the whole table is listed.
    bool sheetAvailable(FeatureSheets::Sheet) const override { return true; }
    void setThemePreference(ThemePreference preference) override { themes.push_back(preference); }
};

// Types the query and waits until its notes are searched.
inline void searchFor(CommandPaletteController &palette, const QString &query)
{
    // Setting the query starts the search, so the wait has to come second.
    palette.setQuery(query);
    EXPECT_TRUE(waitUntil([&palette] { return !palette.searchingNotes(); }));
}

inline QString testID(int n)
{
    // testID(7) ends in 000000000007.
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

inline QString iso(int day, int hour = 10)
{
    // iso(5) gives 2024-05-05T10:00:00Z. The day is not checked, so it has to be one of May's 31.
    return QStringLiteral("2024-05-%1T%2:00:00Z").arg(day, 2, 10, QLatin1Char('0')).arg(hour, 2, 10, QLatin1Char('0'));
}

inline Date dayAt(int day, int hour = 10)
{
    return at(iso(day, hour).toLatin1().constData());
}

class PaletteTest : public VaultTest {
protected:
    FakePaletteHost host;
    UIState ui;

    void openWith(std::vector<StoredItem> items)
    {
        // Items are seeded before opening, and the host gets its pointer afterwards because the
        // vault object is taken from the opened fixture.
        seed(std::move(items));
        open();
        host.openVault = vault.get();
    }

    static NotePayload notePayloadAt(const QString &title, int day, const QString &body = {}, bool pinned = false)
    {
        NotePayload p = notePayload(title, body, dayAt(day));
        p.pinned = pinned;
        return p;
    }
};

} // namespace pellum::test
