// The palette over the real application model: the password gate, locking,
// the account kind, the sync command and the palette key.

#include "mainwindow/CommandPaletteAppHost.h"
#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/CommandPaletteShortcut.h"
#include "mainwindow/CommandTable.h"

#include "app/model/AppModel.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/FeatureSheets.h"
#include "app/model/ModelEnvironment.h"
#include "app/model/PasswordGate.h"
#include "app/model/UIState.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "platform/Biometrics.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/AsyncTest.h"
#include "support/ManualClock.h"
#include "support/TestServer.h"
#include "sync/SyncEngine.h"
#include "sync/VaultKeys.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

namespace {

using Row = CommandPaletteController::Row;

// Builds the real chain for each test: the store under the model, the model under the host, the
// host and the UIState under the palette. Nothing exists until start() or startLocal() has run, so
// a test calls one of them first.
class CommandPaletteAppTest : public ::testing::Test, protected test::ModelDoubles<> {
protected:
    // Taken down from the top: each object was built on the one reset after it, so none outlives
    // what it refers to.
    ~CommandPaletteAppTest() override
    {
        palette.reset();
        host.reset();
        model.reset();
        store.reset();
    }

    void start(AppConfig config = {})
    {
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault/vault.json"));
        AppModel::Environment env = environment(&network);
        env.windowProbe = nullptr; // Qt's own windows
        // Every sheet exists here, so the whole table is listed.
        for (const FeatureSheets::Sheet sheet : FeatureSheets::kAll)
            env.features.sheets.install(sheet, [](AppModel &, UIState &, QWidget *) { return nullptr; });
        model = std::make_unique<AppModel>(*store, config, env);
        host = std::make_unique<CommandPaletteAppHost>(*model);
        palette = std::make_unique<CommandPaletteController>(ui, *host);
    }

    // Ends with an unlocked local vault, which the tests need before they use model->vault().
    void startLocal()
    {
        start();
        awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
        ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
    }

    QStringList commandIDs() const
    {
        QStringList out;
        for (const Row &r : palette->rows())
            if (r.kind == Row::Kind::command)
                out.append(r.command.id);
        return out;
    }

    // Counts every row, not just commands, because run() takes a position in the whole list: with
    // one note row in front, the first command is at 1. Gives -1 when the command is not listed.
    int indexOf(const char *id) const
    {
        for (std::size_t i = 0; i < palette->rows().size(); ++i)
            if (palette->rows()[i].kind == Row::Kind::command && palette->rows()[i].command.id == QLatin1StringView(id))
                return static_cast<int>(i);
        return -1;
    }

    QNetworkAccessManager network;
    UIState ui;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<CommandPaletteAppHost> host;
    std::unique_ptr<CommandPaletteController> palette;
};

TEST_F(CommandPaletteAppTest, PasswordRowsFollowTheRealGate)
{
    startLocal();
    model->vault()->addPassword([] {
        PasswordPayload p;
        p.title = QStringLiteral("Banka");
        p.username = QStringLiteral("ayse");
        p.password = QStringLiteral("çok gizli");
        return p;
    }());
    ui.setShowPalette(true);
    palette->setQuery(QStringLiteral("banka"));
    EXPECT_EQ(MainWindowTestAccess::passwordRowCount(palette), 0) << "no PIN yet: the gate needs one";

    // The query stays "banka" across this step, so the new row can only come from the gate's
    // success and not from typing.
    awaitTask(model->passwordGate().setPIN(QStringLiteral("284617")));
    EXPECT_EQ(MainWindowTestAccess::passwordRowCount(palette), 1) << "a gate success shows them at once";

    // The export asks even now and closes the grace window.
    palette->setQuery(QStringLiteral("dışa aktar"));
    // The gate was passed a moment ago, yet the export must still raise a request. The window is
    // already shut while that request waits, so the password row is gone when the same query is
    // typed again.
    palette->run(palette->rows(), indexOf("export-passwords"));
    ASSERT_TRUE(ui.gateRequest().has_value());
    EXPECT_EQ(ui.gateRequest()->reason, QStringLiteral("Parolaları dışa aktarmak için doğrula."));
    EXPECT_FALSE(host->passwordsOpen());
    ui.setShowPalette(true);
    palette->setQuery(QStringLiteral("banka"));
    EXPECT_EQ(MainWindowTestAccess::passwordRowCount(palette), 0);
}

TEST_F(CommandPaletteAppTest, LockAndThemeCommandsAndThePaletteKey)
{
    startLocal();
    EXPECT_FALSE(host->isServerAccount());
    EXPECT_TRUE(togglePalette(*model, ui));
    ASSERT_TRUE(ui.showPalette());
    // A local account has the thirteen commands without "sync".
    EXPECT_EQ(commandIDs().size(), 13u);

    // Read back from the stored defaults, which shows that the choice was saved and not merely
    // applied.
    palette->run(palette->rows(), indexOf("theme"));
    EXPECT_EQ(defaults.string(QStringLiteral("theme")), QStringLiteral("dark"));

    ui.setShowPalette(true);
    model->vault()->createNote(QStringLiteral("Bir not"), QStringLiteral("metin"));
    MainWindowTestAccess::refresh(palette);
    // The note has to be listed here first, or the count of 0 after locking would prove nothing.
    ASSERT_EQ(MainWindowTestAccess::noteRowCount(palette), 1);
    palette->run(palette->rows(), indexOf("lock"));
    EXPECT_EQ(model->phase(), AppModel::Phase::locked);
    EXPECT_EQ(model->vault(), nullptr);
    EXPECT_FALSE(ui.showPalette());

    // Locked: the key does nothing; an open palette drops the note rows.
    EXPECT_FALSE(togglePalette(*model, ui));
    EXPECT_FALSE(ui.showPalette());
    // Sets the flag directly, because togglePalette refuses while the model is locked and the rows
    // could not be checked through it.
    ui.setShowPalette(true);
    EXPECT_EQ(MainWindowTestAccess::noteRowCount(palette), 0);
    EXPECT_EQ(commandIDs().size(), 13u);
}

TEST_F(CommandPaletteAppTest, ServerAccountHasTheSyncCommandAndItSyncs)
{
    TestServer server;
    start(AppConfig::fromValue(QString::fromStdString(server.baseURL())));
    const QString email = QStringLiteral("ada@example.org");
    const QString password = QStringLiteral("hesap parolası");
    const SymmetricKey dek = randomDataKey();
    // The account is created from the same email and password that signIn gets below. Sign-in
    // derives the keys again, so authKey has to match what the server holds and kek has to unwrap
    // the data key.
    const DerivedKeys keys = deriveKeys(std::nullopt, email, password, 10);
    server.createAccount(email.toStdString(), VaultKeys::keyHex(keys.authKey).toStdString(),
        wrapDEK(dek, keys.kek).toStdString());
    awaitTask(model->signIn(email, password));
    ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
    // Waits for the engine to exist and for the sync that follows sign-in to end; otherwise that
    // sync, and not the command, might send the note created below.
    ASSERT_TRUE(waitUntil([this] { return AppModelTestAccess::engine(model) && !AppModelTestAccess::engine(model)->isSyncing(); }));

    EXPECT_TRUE(host->isServerAccount());
    ui.setShowPalette(true);
    ASSERT_EQ(commandIDs().size(), 14u);
    EXPECT_EQ(commandIDs().back(), QStringLiteral("sync"));

    model->vault()->createNote(QStringLiteral("Sunucuya"), QStringLiteral("gidecek"));
    // Something must be pending before the command runs, or the wait for 0 would succeed at once
    // with nothing sent.
    ASSERT_GT(model->pendingChangeCount(), 0);
    palette->run(palette->rows(), indexOf("sync"));
    EXPECT_TRUE(waitUntil([this] { return model->pendingChangeCount() == 0; }));
    EXPECT_TRUE(model->lastSyncAt().has_value());
}

} // namespace
