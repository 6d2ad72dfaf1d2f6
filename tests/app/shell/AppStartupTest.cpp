#include "app/model/PasswordFormSession.h"
#include "app/model/UIState.h"
#include "app/shell/AppStartup.h"

#include "app/model/AppModelTestAccess.h"
#include "app/model/AppModelTestSupport.h"
#include "app/shell/AppShellTestAccess.h"

using namespace pellum;
using namespace pellum::test;

namespace {

// The start-up over the fixture's vault folder and fakes.
class AppStartupTest : public AppModelFixture {
protected:
    std::unique_ptr<PellumApp> launch()
    {
        PellumApp::Options options;
        options.vaultFile = vaultPath();
        options.fileSystem = &fileSystem;
        options.defaults = &defaults;
        options.environment = environment();
        options.info = BuildInfo { { QStringLiteral("PELLUM_API_URL"), QStringLiteral("  ") } };
        options.saveAbandonedDraft = [this](PasswordFormSession &session, Vault &vault, platform::UserDefaults &) {
            saves.push_back(&vault);
            // What the password views do: close the form.
            session.draft.reset();
            session.needsGate = false;
        };
        return std::make_unique<PellumApp>(std::move(options));
    }

    static PasswordFormSession openForm()
    {
        PasswordFormSession session;
        session.draft = PasswordFormDraft {};
        session.draft->payload.password = QStringLiteral("gizli");
        return session;
    }

    std::vector<Vault *> saves;
};

} // namespace

TEST_F(AppStartupTest, CreatesItsObjectsAndTheirHooks)
{
    defaults.setString(QStringLiteral("theme"), QStringLiteral("dark"));
    auto app = launch();
    EXPECT_EQ(AppShellTestAccess::themeAtStart(app), QStringLiteral("dark"));
    EXPECT_EQ(app->app().phase(), AppModel::Phase::onboarding);
    EXPECT_FALSE(AppShellTestAccess::config(app).apiURL.has_value());

    awaitTask(app->app().createLocalVault(QStringLiteral("yerel parola")));
    UIState &ui = app->ui();
    ui.setSelectedNoteID(QStringLiteral("n1"));
    ui.setScope(NoteScope::pinned());
    ui.setPasswordForm(openForm());

    // The background leaves the form alone.
    app->app().runFlushHooks(AppModel::FlushReason::background);
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(ui.passwordForm().draft.has_value());

    // The lock hook keeps the form through the password views, as one change
    // of the form.
    int formChanges = 0;
    QObject::connect(&ui, &UIState::passwordFormChanged, [&] { ++formChanges; });
    Vault *open = app->app().vault();
    app->app().runFlushHooks(AppModel::FlushReason::lock);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], open);
    EXPECT_EQ(formChanges, 1);
    EXPECT_FALSE(ui.passwordForm().draft.has_value());

    // Locking runs it while the vault is still open; then the view state
    // lets go of the vault.
    ui.setPasswordForm(openForm());
    app->app().lock();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1], open);
    EXPECT_FALSE(ui.passwordForm().draft.has_value());
    EXPECT_FALSE(ui.selectedNoteID().has_value());
    EXPECT_EQ(ui.scope(), NoteScope::pinned());

    // Quitting while locked keeps nothing.
    ui.setPasswordForm(openForm());
    AppModelTestAccess::applicationWillTerminate(app->app());
    EXPECT_EQ(saves.size(), 2u);
}

TEST_F(AppStartupTest, WithoutThePasswordViewsTheFormStays)
{
    PellumApp::Options options;
    options.vaultFile = vaultPath();
    options.defaults = &defaults;
    options.environment = environment();
    PellumApp app(std::move(options));
    EXPECT_EQ(AppShellTestAccess::themeAtStart(app), QStringLiteral("system"));
    awaitTask(app.app().createLocalVault(QStringLiteral("yerel parola")));
    app.ui().setPasswordForm(openForm());
    app.app().runFlushHooks(AppModel::FlushReason::lock);
    EXPECT_TRUE(app.ui().passwordForm().draft.has_value());
}

// The program ends with changes the vault file lacks: it writes them once
// more, and when the disk still refuses, says on stderr and to the next
// start that they were lost. Ended with everything written, it says nothing.
TEST_F(AppStartupTest, TheEndTriesOnceMoreAndTellsOfWhatIsLost)
{
    for (const bool diskTakesItAtTheEnd : { true, false }) {
        SCOPED_TRACE(diskTakesItAtTheEnd);
        defaults.remove(kLostWritesNoticeKey);
        auto app = launch();
        if (app->app().phase() == AppModel::Phase::onboarding)
            awaitTask(app->app().createLocalVault(QStringLiteral("yerel parola")));
        else
            awaitTask(app->app().unlock(QStringLiteral("yerel parola")));
        ASSERT_EQ(app->app().phase(), AppModel::Phase::unlocked);
        fileSystem.failRename = true;
        Vault &vault = *app->app().vault();
        vault.changeInBackground([&] { vault.createNote(QStringLiteral("Son not")); }, nullptr);
        app->store().waitForWrites();
        ASSERT_TRUE(app->store().lastWriteFailure());
        fileSystem.failRename = !diskTakesItAtTheEnd;
        testing::internal::CaptureStderr();
        app.reset();
        const std::string said = testing::internal::GetCapturedStderr();
        fileSystem.failRename = false;
        const std::optional<QString> notice = defaults.string(kLostWritesNoticeKey);
        if (diskTakesItAtTheEnd) {
            EXPECT_EQ(said.find("kayboldu"), std::string::npos);
            EXPECT_FALSE(notice);
        } else {
            EXPECT_NE(said.find("kayboldu: Diskte yer kalmadı."), std::string::npos) << said;
            ASSERT_TRUE(notice);
            EXPECT_TRUE(notice->contains(QStringLiteral("Diskte yer kalmadı")));
        }
    }
    // Only the write that landed at the end holds the note.
    LocalStore reread(vaultPath());
    EXPECT_EQ(reread.dirtyCount(), 1);
}
